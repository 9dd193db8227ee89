#pragma once

// The call site that a run error report names. std::source_location where
// the library has it; the same builtins underneath where it does not (the
// clang used for fuzzing).

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace badmark {
using SourceLocation = std::source_location;
}  // namespace badmark
#else
namespace badmark {
class SourceLocation {
 public:
  static constexpr SourceLocation current(
      const char* file = __builtin_FILE(),
      unsigned line = __builtin_LINE()) noexcept {
    SourceLocation here;
    here.file_ = file;
    here.line_ = line;
    return here;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
}  // namespace badmark
#endif
