#include "msgbase/mark_restore.h"

#include <algorithm>
#include <optional>

#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/record_file.h"
#include "msgbase/records.h"

namespace badmark {
RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          const BaseLengths& lengths, const Mark& mark,
                          const Mark& origin, ScanMode mode,
                          UnwrittenRestores& unwritten,
                          const std::function<void()>& restored,
                          SourceLocation where) {
  // Past the end, a record reads as zeros and a write would grow the file.
  const auto index = static_cast<std::uint64_t>(mark.indexPosition);
  const auto record = static_cast<std::uint64_t>(mark.recordNumber);
  if ((index - 1) * IndexEntry::LENGTH >= lengths.indexFile) {
    return {RestoreOutcome::LEFT_ALONE, "the index position is past its end"};
  }
  if ((record - 1) * MessageHeaderRecord::LENGTH >= lengths.messageFile) {
    return {RestoreOutcome::LEFT_ALONE,
            "the record is past the end of the message file"};
  }
  IndexEntry entry;
  indexFile.getRecord(mark.indexPosition, entry.bytes(), where);
  MessageHeaderRecord header;
  messageFile.getRecord(mark.recordNumber, header.bytes(), where);
  // A number that does not decode is text a pack left there, not the end
  // of the undo.
  if (header.messageNumberIfInRange() != mark.messageNumber ||
      header.nameFieldA() != mark.nameFieldA() ||
      header.nameFieldB() != mark.nameFieldB()) {
    return {RestoreOutcome::LEFT_ALONE, "the record holds another message now"};
  }
  if (mode == ScanMode::DRY_RUN) {
    const auto status = unwritten.statusByRecord.find(mark.recordNumber);
    if (status != unwritten.statusByRecord.end()) {
      header.setStatusFlag(status->second);
    }
    const auto held = unwritten.entryByPosition.find(mark.indexPosition);
    if (held != unwritten.entryByPosition.end()) entry = held->second;
  }
  const std::uint8_t status = header.statusFlag();
  const IndexEntry& held = entry;
  if ((status == origin.statusBefore && held == origin.entryBefore) ||
      (status == mark.statusBefore && held == mark.entryBefore &&
       mark.entryBefore != mark.entryAfter)) {
    // Never reached the base, restored by an undo that stopped before its
    // record, or put back from a backup.
    return {RestoreOutcome::ALREADY_UNDONE, ""};
  }
  // A run or an undo stopped between its two writes leaves one of the pair
  // written: both halves are still this mark's own bytes.
  const auto ours = [&](std::uint8_t s, const IndexEntry& e) {
    return (s == mark.statusAfter || s == mark.statusBefore ||
            s == origin.statusBefore) &&
           (e == mark.entryAfter || e == mark.entryBefore ||
            e == origin.entryBefore);
  };
  if (!ours(status, held)) {
    return {RestoreOutcome::LEFT_ALONE,
            "the base no longer holds what the mark wrote"};
  }
  // A repeat mark wrote nothing new: the earlier mark of the message puts
  // the bytes back.
  if (mark.repeat()) return {RestoreOutcome::RESTORED, ""};
  {
    // As for a mark: a caught signal waits until the restore is on disk,
    // and its line is written once the signal may act.
    const MarkHold hold;
    if (mode == ScanMode::MARK) {
      writeMark(messageFile, indexFile, mark, MarkWrite::TAKE_BACK, header,
                where);
    } else {
      unwritten.statusByRecord[mark.recordNumber] = mark.statusBefore;
      unwritten.entryByPosition[mark.indexPosition] = mark.entryBefore;
    }
    restored();
  }
  return {RestoreOutcome::RESTORED, ""};
}

}  // namespace badmark
