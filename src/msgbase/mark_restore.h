#pragma once

#include <functional>
#include <string>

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

// Takes back `mark` in the open base files, only where the base still
// holds what it wrote: the same message (number and name fields) in the
// record, the status and entry each the mark's before- or after-bytes. A
// base that holds the bytes before the mark, or before `first` (the run's
// first mark of the message), is already undone. The message header goes back
// first and the index entry second, under a hold of the fatal signals, and
// `restored` is called inside the hold once both are on disk. DRY_RUN
// compares and calls `restored` but writes nothing.
RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          const Mark& mark, const Mark& first, ScanMode mode,
                          const std::function<void()>& restored,
                          SourceLocation where = SourceLocation::current());

}  // namespace badmark
