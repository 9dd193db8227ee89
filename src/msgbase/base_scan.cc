#include "msgbase/base_scan.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "errors/run_context.h"
#include "fileio/record_file.h"
#include "msgbase/base_walk.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr std::string_view FIGURE_LABELS[] = {
    "High Msg  :", "Lo Msg    :", "Active Msg:", "Ttl Callrs:"};

// The message header goes first and the index entry second, so that a run
// stopped between the two leaves a live entry, and the next run simply
// makes the same mark again.
void badMark(WalkStep& message, std::string_view listedName,
             RecordFile& messageFile, RecordFile& indexFile, ScanOutput& output,
             ScanMode mode) {
  // A caught signal waits until the mark shown is on disk: only one that
  // cannot be caught parts the line from its writes. A dry run writes
  // nothing, so its lines need no hold.
  std::optional<FatalSignalsHeld> held;
  if (mode == ScanMode::MARK) held.emplace(sys());
  // Only entries naming record 2 or above are marked, so the negation
  // cannot overflow.
  IndexEntry markedEntry = message.entry;
  markedEntry.setRecordNumber(-message.recordNumber);
  output.mark({message.indexPosition, message.recordNumber,
               *message.messageNumber, message.nameA, message.nameB, listedName,
               message.record.nameFieldA(), message.record.nameFieldB(),
               message.record.statusFlag(), message.entry.bytes(), KILLED_FLAG,
               markedEntry.bytes()});
  if (mode == ScanMode::DRY_RUN) return;

  message.record.setStatusFlag(KILLED_FLAG);
  messageFile.putRecord(message.recordNumber, message.record.bytes());
  message.entry = markedEntry;
  indexFile.putRecord(message.indexPosition, message.entry.bytes());
}

}  // namespace

void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names, ScanOutput& output, ScanMode mode) {
  BaseWalk walk(messageFile, indexFile, names, WalkFaults::END_RUN,
                SourceLocation::current());
  for (std::size_t i = 0; i < walk.figures().size(); ++i) {
    output.figure(FIGURE_LABELS[i], *walk.figures()[i]);
  }
  while (walk.nextEntry()) {
    WalkStep& message = walk.step();
    output.entryRead(message.indexPosition);
    if (!walk.follow() || !message.matches()) continue;
    // Decided and made on the bytes the file holds now, whatever a writer
    // that ignores the lock did since the window was read.
    walk.reread();
    if (!message.matches()) continue;
    // Field A's listings are marked first; each line shows field B before
    // field A.
    for (std::int32_t i = message.listingsA; i > 0; --i) {
      badMark(message, message.nameA, messageFile, indexFile, output, mode);
    }
    for (std::int32_t i = message.listingsB; i > 0; --i) {
      badMark(message, message.nameB, messageFile, indexFile, output, mode);
    }
  }
  messageFile.close();
  indexFile.close();
}

}  // namespace badmark
