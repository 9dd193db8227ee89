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

// HEADER_ONLY: the index entry is another program's, and only the message
// header, which held what the mark wrote, was given back.
enum class RestoreOutcome { RESTORED, ALREADY_UNDONE, LEFT_ALONE, HEADER_ONLY };
struct RestoreResult {
  RestoreOutcome outcome;
  std::string reason;  // for LEFT_ALONE and HEADER_ONLY
  // For the others: why a file the mark made longer stays longer, or empty.
  std::string longer = {};
  // A length given back to a file with nothing else written.
  bool cut = false;
};

// The bytes a dry run's restores of one base would have written, read in
// place of the files' own, so that a dry run decides each mark as the
// undo would.
struct UnwrittenRestores {
  std::unordered_map<std::int32_t, std::uint8_t> statusByRecord;
  std::unordered_map<std::int32_t, IndexEntry> entryByPosition;
};

// Takes back `mark` in the open base files, only where the base still holds
// what it wrote: the same message (number and name fields) in the record, the
// status and entry each the mark's before- or after-bytes. A base that holds
// the bytes before the mark, or the message as the run found it (`origin`'s
// before-bytes: the status before the run's first mark of the record, the entry
// before its first mark through this entry), is already undone. The message
// header goes back first and the index entry second, and `restored` is called
// once both are written (or the header alone, where another program made the
// entry live again and the header holds the status after: it gets back the
// status `origin` found, and the entry stays as it is); they are on the disk
// once the files are synced. The caller holds the fatal signals over a batch of
// restores and their syncs (MarkHold): its lines come after it. A file the mark
// made longer gets back the length the mark found when it is still the length
// the mark left and nothing but the zeros the mark added lies past the old end;
// its cut is on the disk with the same syncs. `lengths` are the files' lengths,
// taken once and kept up to date here: the locks keep others out. DRY_RUN
// compares and calls `restored`, and keeps what it would have written in
// `unwritten` and `lengths` instead.
RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          BaseLengths& lengths, const Mark& mark,
                          const Mark& origin, ScanMode mode,
                          UnwrittenRestores& unwritten,
                          const std::function<void()>& restored,
                          SourceLocation where = SourceLocation::current());

}  // namespace badmark
