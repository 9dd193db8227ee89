#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "errors/source_location.h"
#include "msgbase/base_scan.h"

namespace badmark {

class RecordFile;

// A mark to take back: where the scan made it, what the message held, and
// the bytes its writes found and left.
struct MarkToRestore {
  std::int32_t indexPosition;
  std::int32_t recordNumber;
  std::int32_t messageNumber;
  std::string_view fieldA;  // the raw name fields, 25 bytes each
  std::string_view fieldB;
  std::uint8_t statusBefore;
  std::uint8_t statusAfter;
  std::span<const std::uint8_t> entryBefore;  // 4 bytes each
  std::span<const std::uint8_t> entryAfter;
  // What the message held before the run's first mark of it: this mark's
  // own before-bytes, unless it is a repeat of an earlier one.
  std::uint8_t statusOrigin;
  std::span<const std::uint8_t> entryOrigin;
};

// Why `mark` is not one a scan can make, or empty: a scan marks a record
// of 2 or above through an entry that names it (+record), leaving status
// 226 and the entry -record; a repeat mark finds what an earlier one left.
std::string implausibleMark(const MarkToRestore& mark);

enum class RestoreOutcome { RESTORED, ALREADY_UNDONE, LEFT_ALONE };
struct RestoreResult {
  RestoreOutcome outcome;
  std::string reason;  // for LEFT_ALONE
};

// Takes back `mark` in the open base files, only where the base still
// holds what it wrote: the same message (number and name fields) in the
// record, the status and entry each the mark's before- or after-bytes. A
// base that holds the bytes before the mark, or before the run's first
// mark of the message, is already undone. The message header goes back
// first and the index entry second, under a hold of the fatal signals, and
// `restored` is called inside the hold once both are on disk. DRY_RUN
// compares and calls `restored` but writes nothing.
RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          const MarkToRestore& mark, ScanMode mode,
                          const std::function<void()>& restored,
                          SourceLocation where = SourceLocation::current());

}  // namespace badmark
