#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/base_scan.h"

namespace badmark {

class Console;

// On standard error, --quiet or not, in every output form: a mark the run
// meant to make in the base of MSGBASES line `lineNumber`, `listed`.
void tellMarkNotMade(std::int32_t lineNumber, std::string_view listed,
                     const MarkInHand& message, std::string_view why);

// A scan's figures and marks as the run's lines on the console: a figure
// is its label and the number, a mark is "badmark:", field B's name and
// field A's name, each taking a zone, then the message number.
class ScanLines final : public ScanOutput {
 public:
  explicit ScanLines(Console& console) : console_(console) {}

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;
  void markNotMade(const MarkInHand& message, std::string_view why) override {
    tellMarkNotMade(lineNumber_, listed_, message, why);
  }

  // The base scanned next, as a line of MSGBASES names it.
  void setBase(std::int32_t lineNumber, std::string_view listed) {
    lineNumber_ = lineNumber;
    listed_ = listed;
  }

 private:
  Console& console_;
  std::int32_t lineNumber_ = 0;
  std::string listed_;
};

}  // namespace badmark
