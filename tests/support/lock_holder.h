#pragma once

#include <sys/types.h>

#include <string>

namespace badmark::testing {

// Another process holding an OFD write lock on `path` for `holdMs`
// milliseconds after the object is made, or, with -1, until it goes.
class TimedHolder {
 public:
  TimedHolder(const std::string& path, int holdMs);
  ~TimedHolder();
  TimedHolder(const TimedHolder&) = delete;
  TimedHolder& operator=(const TimedHolder&) = delete;

  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace badmark::testing
