/*
 * Takes file locks, either directly on a descriptor or in a forked child that stands for a
 * competing process. The child sends 'y' or 'n' through one pipe, so the constructor returns
 * knowing the outcome, and a second pipe tells it when to leave.
 */
#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace badmark::testing {

int takeLock(int fd, LockKind kind) {
  if (kind == LockKind::FLOCK)
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  // Zero l_start and l_len cover the whole file, and F_OFD_SETLK requires a zero l_pid.
  struct flock fl {};
  const bool read = kind == LockKind::SETLK_READ || kind == LockKind::OFD_READ;
  fl.l_type = read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool ofd = kind == LockKind::OFD_READ || kind == LockKind::OFD_WRITE;
  return ::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0 ? 0 : errno;
}

LockHolder::LockHolder(const std::string& path, LockKind kind, int holdMs) {
  int ready[2];
  if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release_[1]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const char taken = fd >= 0 && takeLock(fd, kind) == 0 ? 'y' : 'n';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    if (holdMs >= 0) {
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      ::_exit(0);
    }
    char ignored;
    // Nothing is sent: read returns 0 once the destructor closes the write end, which must
    // therefore precede its waitpid.
    while (::read(release_[0], &ignored, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release_[0]);
  char taken = 'n';
  held_ = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
  ::close(ready[0]);
}

LockHolder::~LockHolder() {
  ::close(release_[1]);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace badmark::testing
