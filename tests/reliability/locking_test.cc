// The run and another process on the same board: record locks held by
// others stop the run before it writes to that base, the run's own locks
// refuse others, and no flock is taken or waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "reliability/board.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::Call;
using testing::Files;
using testing::TempDir;
using testing::TestPlatform;

enum class Hold { SETLK_READ, SETLK_WRITE, OFD_READ, OFD_WRITE, FLOCK };

// 0 when `fd` now holds the lock, else errno.
int takeLock(int fd, Hold hold) {
  if (hold == Hold::FLOCK)
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  struct flock fl {};
  const bool read = hold == Hold::SETLK_READ || hold == Hold::OFD_READ;
  fl.l_type = read ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool ofd = hold == Hold::OFD_READ || hold == Hold::OFD_WRITE;
  return ::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0 ? 0 : errno;
}

// Another process holding a lock on `path` for the life of the object.
class LockHolder {
 public:
  LockHolder(const std::string& path, Hold hold) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      const char taken = fd >= 0 && takeLock(fd, hold) == 0 ? 'y' : 'n';
      if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
      char ignored;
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
  ~LockHolder() {
    ::close(release_[1]);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

Files cleanRunResult() {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  testing::runBoard(dir, platform);
  return testing::snapshot(dir.path());
}

TEST(LockingTest, ALockHeldByAnotherProcessStopsTheRunBeforeThatBase) {
  const Files original = [] {
    TempDir dir;
    testing::writeBoard(dir);
    return testing::snapshot(dir.path());
  }();
  const Files done = cleanRunResult();
  const std::string report = "\r\nPermission denied in module FELDOR15";
  struct Case {
    const char* name;
    const char* path;
    Hold hold;
    int status;
    bool firstDone;  // the first base is marked before the run stops
  };
  const Case cases[] = {
      {"read lock on a message file", "first", Hold::SETLK_READ, 70, false},
      {"write lock on a message file", "first", Hold::SETLK_WRITE, 70, false},
      {"OFD read lock on an index", "first.ndx", Hold::OFD_READ, 70, false},
      {"OFD write lock on an index", "first.ndx", Hold::OFD_WRITE, 70, false},
      {"read lock on the second base", "second", Hold::SETLK_READ, 70, true},
      {"OFD write lock on the second index", "second.ndx", Hold::OFD_WRITE, 70,
       true},
      {"write lock on the name list", "NITS", Hold::SETLK_WRITE, 70, false},
      {"read lock on the name list is shared", "NITS", Hold::OFD_READ, 0, true},
      {"flock is not ours to wait for", "first", Hold::FLOCK, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    LockHolder holder(dir / c.path, c.hold);
    ASSERT_TRUE(holder.held());
    TestPlatform platform;
    EXPECT_EQ(testing::runBoard(dir, platform), c.status);
    const Files now = testing::snapshot(dir.path());
    for (const char* name : {"first", "first.ndx"}) {
      EXPECT_EQ(now.at(name), (c.firstDone ? done : original).at(name)) << name;
    }
    for (const char* name : {"second", "second.ndx"}) {
      EXPECT_EQ(now.at(name), (c.status == 0 ? done : original).at(name))
          << name;
    }
    if (c.status != 0) {
      EXPECT_NE(platform.output().find(report), std::string::npos);
    }
    EXPECT_EQ(platform.openPaths(), std::vector<std::string>{});
  }
}

// The check shares its bases with other readers, as a dry run does: a
// writer's lock refuses it (70), a reader's does not, and nothing changes.
TEST(LockingTest, TheCheckReadsBesideReadersAndIsRefusedByWriters) {
  struct Case {
    const char* name;
    const char* path;
    Hold hold;
    int status;
  };
  const Case cases[] = {
      {"write lock on a message file", "first", Hold::SETLK_WRITE, 70},
      {"OFD write lock on an index", "second.ndx", Hold::OFD_WRITE, 70},
      {"read lock on a message file", "first", Hold::SETLK_READ, 0},
      {"OFD read lock on an index", "first.ndx", Hold::OFD_READ, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    const Files before = testing::snapshot(dir.path());
    LockHolder holder(dir / c.path, c.hold);
    ASSERT_TRUE(holder.held());
    const testing::ProgramRun run =
        testing::runProgram(dir.path(), {"--check"});
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    if (c.status != 0) {
      EXPECT_NE(run.output.find("\r\nPermission denied in module FELDOR15"),
                std::string::npos);
    }
    EXPECT_EQ(testing::snapshot(dir.path()), before);
  }
}

// From another process, the outcome of each lock attempt on `path`, in
// the order of Hold: 'R' refused, 'G' granted.
std::string attemptsFromAnotherProcess(const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string seen;
    for (Hold hold : {Hold::SETLK_READ, Hold::SETLK_WRITE, Hold::OFD_READ,
                      Hold::OFD_WRITE, Hold::FLOCK}) {
      // A descriptor of its own: the inherited ones share the run's locks.
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      seen += fd >= 0 && takeLock(fd, hold) == 0 ? 'G' : 'R';
      ::close(fd);
    }
    const bool sent = ::write(out[1], seen.data(), seen.size()) ==
                      static_cast<ssize_t>(seen.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(out[1]);
  std::string seen(8, '\0');
  const ssize_t n = ::read(out[0], seen.data(), seen.size());
  seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return seen;
}

TEST(LockingTest, WhileTheRunHoldsABaseOthersAreRefusedRecordLocksOnly) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  std::string messageFile, indexFile;
  platform.onCall([&](Call call, const std::string& path) {
    // The first mark: both files of the first base are open and held.
    if (call != Call::PWRITE || !messageFile.empty()) return;
    messageFile = attemptsFromAnotherProcess(dir / "first");
    indexFile = attemptsFromAnotherProcess(dir / "first.ndx");
    EXPECT_EQ(path, "first");
  });
  EXPECT_EQ(testing::runBoard(dir, platform), 0);
  // Every record lock refused, flock granted: the run holds no flock.
  EXPECT_EQ(messageFile, "RRRRG");
  EXPECT_EQ(indexFile, "RRRRG");
  EXPECT_EQ(testing::snapshot(dir.path()), cleanRunResult());
}

}  // namespace
}  // namespace badmark
