#pragma once

#include <cstdint>
#include <string_view>

#include "msgbase/base_scan.h"

namespace badmark {

class Console;

// A scan's figures and marks as the run's lines on the console: a figure
// is its label and the number, a mark is "badmark:", field B's name and
// field A's name, each taking a zone, then the message number.
class ScanLines final : public ScanOutput {
 public:
  explicit ScanLines(Console& console) : console_(console) {}

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;

 private:
  Console& console_;
};

}  // namespace badmark
