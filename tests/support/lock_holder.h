#pragma once

#include <sys/types.h>

#include <string>

namespace badmark::testing {

enum class LockKind { SETLK_READ, SETLK_WRITE, OFD_READ, OFD_WRITE, FLOCK };

// 0 when `fd` now holds a whole-file lock of `kind`, else errno.
int takeLock(int fd, LockKind kind);

// Another process holding a lock of `kind` on `path`: for `holdMs`
// milliseconds after the object is made, or, with -1, until it goes.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind, int holdMs = -1);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace badmark::testing
