#pragma once

// A fresh run context over the test platform in a temporary directory, for
// one fuzz input at a time.

#include <functional>
#include <string>

#include "support/files.h"
#include "support/test_platform.h"

namespace badmark::fuzzing {

class Sandbox {
 public:
  const std::string& dir() const { return dir_.path(); }
  // Writes `bytes` to `name` in the sandbox; returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  // Runs `body`; the exit status when it ended the run, else -1.
  int run(const std::function<void(Console&)>& body);
  testing::TestPlatform& platform() { return platform_; }

 private:
  testing::TempDir dir_;
  testing::TestPlatform platform_;
};

}  // namespace badmark::fuzzing
