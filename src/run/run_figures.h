#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "msgbase/base_scan.h"

namespace badmark {

// Counts what a run's scans report, then passes each report on to `inner`.
// A message marked more than once (both fields match, a name listed twice,
// a record named by two entries) counts once as a message and once per
// mark.
class RunFigures final : public ScanOutput {
 public:
  explicit RunFigures(ScanOutput& inner) : inner_(inner) {}

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;
  void entryRead(std::int32_t indexPosition) override;
  void markNotMade(const MarkInHand& message, std::string_view why) override {
    inner_.markNotMade(message, why);
  }

  // A base is about to be scanned; its marks are its own messages.
  void startBase() { markedRecords_.clear(); }
  void baseDone() { ++basesDone_; }
  void setBasesListed(std::int64_t count) { basesListed_ = count; }

  // "summary: bases D/L, entries E, messages M, marks K, status S".
  std::string summaryLine(int status) const;

 private:
  ScanOutput& inner_;
  std::int64_t basesDone_ = 0;
  std::int64_t basesListed_ = 0;
  std::int64_t entries_ = 0;
  std::int64_t messages_ = 0;
  std::int64_t marks_ = 0;
  // The records of this base marked so far.
  std::unordered_set<std::int32_t> markedRecords_;
};

}  // namespace badmark
