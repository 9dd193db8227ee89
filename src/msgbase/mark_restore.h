#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "errors/source_location.h"
#include "msgbase/base_scan.h"
#include "msgbase/mark.h"

namespace badmark {

class RecordFile;

enum class RestoreOutcome { RESTORED, ALREADY_UNDONE, LEFT_ALONE };
struct RestoreResult {
  RestoreOutcome outcome;
  std::string reason;  // for LEFT_ALONE
};

// The bytes a dry run's restores of one base would have written, read in
// place of the files' own, so that a dry run decides each mark as the
// undo would.
struct UnwrittenRestores {
  std::unordered_map<std::int32_t, std::uint8_t> statusByRecord;
  std::unordered_map<std::int32_t, IndexEntry> entryByPosition;
};

// The lengths of a base's two files, in bytes, taken once for a batch of
// restores: a restore changes neither, and the locks keep others out.
struct BaseLengths {
  std::uint64_t messageFile = 0;
  std::uint64_t indexFile = 0;
};

// Takes back `mark` in the open base files, only where the base still
// holds what it wrote: the same message (number and name fields) in the
// record, the status and entry each the mark's before- or after-bytes. A
// base that holds the bytes before the mark, or the message as the run
// found it (`origin`'s before-bytes: the status before the run's first mark
// of the record, the entry before its first mark through this entry), is
// already undone. The message header goes back first and the index entry
// second, under a hold of the fatal signals, and `restored` is called
// inside the hold once both are written; they are on the disk once the
// files are synced. DRY_RUN compares and calls `restored`, and keeps what
// it would have written in `unwritten` instead.
RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          const BaseLengths& lengths, const Mark& mark,
                          const Mark& origin, ScanMode mode,
                          UnwrittenRestores& unwritten,
                          const std::function<void()>& restored,
                          SourceLocation where = SourceLocation::current());

}  // namespace badmark
