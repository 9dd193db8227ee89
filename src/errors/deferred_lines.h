#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace badmark {

class Platform;

// Lines for standard error, gathered during the run and written only once
// it has ended, so that they never disturb the screen. Each is one line
// "badmark: <source>: <text>".
class DeferredLines {
 public:
  // `source` names what the line is about ("NITS line 3"); when empty, the
  // line is "badmark: <text>".
  void add(std::string_view source, std::string_view text);
  const std::vector<std::string>& lines() const { return lines_; }
  // Every line in the order added, each ended by LF. Allocates nothing: the
  // end of a run that ran out of memory writes them too.
  void writeTo(Platform& platform) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace badmark
