#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "journal/format.h"
#include "msgbase/base_scan.h"

namespace badmark {

// A scan's figures and marks as JSON Lines, for a script: each base one
// object once its header is read, {"type":"base","line":N,"base":...,
// "host":...,"index_host":...,"header":{...}}, and each mark the object of
// its journal record, the same keys and name forms, "seq" that record's
// (counting the marks shown in a run that keeps no journal); "run" is there
// only when the run keeps a journal, and is its id. The run's warnings follow
// as {"type":"warning","text":...}, each once.
class ScanJson final : public ScanOutput {
 public:
  // The id of the run's journal, named in every mark.
  void setRunId(std::string id) { runId_ = std::move(id); }
  // The base about to be scanned, as JournalingOutput::setBase takes it,
  // with its MSGBASES line number.
  void setBase(std::int32_t lineNumber, const std::string& listed,
               const std::string& hostPath, const std::string& indexHostPath,
               const std::string& cwd);

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;
  // Said on standard error, as without --json.
  void markNotMade(const MarkInHand& message, std::string_view why) override;

  // The warnings gathered since the last call, as objects.
  void warnings();

 private:
  std::string runId_;
  std::int32_t lineNumber_ = 0;
  std::int64_t seq_ = 0;
  // The record of the mark in hand and its line, their room reused.
  MarkRecord record_;
  std::string line_;
  FormedFields formed_;
  std::array<std::int32_t, 4> figures_{};
  std::size_t figuresSeen_ = 0;
  std::size_t warningsSeen_ = 0;
};

}  // namespace badmark
