#include "msgbase/mark_restore.h"

#include <algorithm>
#include <optional>

#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/record_file.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {
namespace {

std::optional<std::int32_t> entryNumber(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != IndexEntry::LENGTH) return std::nullopt;
  return IndexEntry(bytes.first<IndexEntry::LENGTH>()).recordNumberIfInRange();
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

std::string implausibleMark(const MarkToRestore& mark) {
  if (mark.recordNumber < 2) return "a mark of record 1 or below";
  if (mark.indexPosition < 1) return "a mark of index position 0 or below";
  if (mark.fieldA.size() != MessageHeaderRecord::NAME_FIELD_LENGTH ||
      mark.fieldB.size() != MessageHeaderRecord::NAME_FIELD_LENGTH) {
    return "name fields of the wrong length";
  }
  if (mark.statusAfter != KILLED_FLAG) return "a status after other than 226";
  if (entryNumber(mark.entryAfter) != -mark.recordNumber) {
    return "an entry after that is not the record negated";
  }
  const std::optional<std::int32_t> before = entryNumber(mark.entryBefore);
  const bool repeat = mark.statusBefore == KILLED_FLAG &&
                      same(mark.entryBefore, mark.entryAfter);
  if (before != mark.recordNumber && !repeat) {
    return "an entry before that does not name the record";
  }
  if (entryNumber(mark.entryOrigin) != mark.recordNumber &&
      !same(mark.entryOrigin, mark.entryBefore)) {
    return "a first mark of the message that does not name the record";
  }
  return "";
}

RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          const MarkToRestore& mark, ScanMode mode,
                          const std::function<void()>& restored,
                          SourceLocation where) {
  // Past the end, a record reads as zeros and a write would grow the file.
  const auto index = static_cast<std::uint64_t>(mark.indexPosition);
  const auto record = static_cast<std::uint64_t>(mark.recordNumber);
  if ((index - 1) * IndexEntry::LENGTH >= indexFile.sizeInBytes(where)) {
    return {RestoreOutcome::LEFT_ALONE, "the index position is past its end"};
  }
  if ((record - 1) * MessageHeaderRecord::LENGTH >=
      messageFile.sizeInBytes(where)) {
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
      header.nameFieldA() != mark.fieldA ||
      header.nameFieldB() != mark.fieldB) {
    return {RestoreOutcome::LEFT_ALONE, "the record holds another message now"};
  }
  const std::uint8_t status = header.statusFlag();
  const std::span<const std::uint8_t> held = entry.bytes();
  if ((status == mark.statusOrigin && same(held, mark.entryOrigin)) ||
      (status == mark.statusBefore && same(held, mark.entryBefore) &&
       !same(mark.entryBefore, mark.entryAfter))) {
    // Never reached the base, restored by an undo that stopped before its
    // record, or put back from a backup.
    return {RestoreOutcome::ALREADY_UNDONE, ""};
  }
  // A run or an undo stopped between its two writes leaves one of the pair
  // written: both halves are still this mark's own bytes.
  const auto ours = [&](std::uint8_t s, std::span<const std::uint8_t> e) {
    return (s == mark.statusAfter || s == mark.statusBefore ||
            s == mark.statusOrigin) &&
           (same(e, mark.entryAfter) || same(e, mark.entryBefore) ||
            same(e, mark.entryOrigin));
  };
  if (!ours(status, held)) {
    return {RestoreOutcome::LEFT_ALONE,
            "the base no longer holds what the mark wrote"};
  }
  // A repeat mark wrote nothing new: the earlier mark of the message puts
  // the bytes back.
  const bool repeat = mark.statusBefore == mark.statusAfter &&
                      same(mark.entryBefore, mark.entryAfter);
  if (repeat) return {RestoreOutcome::RESTORED, ""};
  {
    // As for a mark: a caught signal waits until the restore is on disk
    // and shown.
    const FatalSignalsHeld hold(sys());
    if (mode == ScanMode::MARK) {
      header.setStatusFlag(mark.statusBefore);
      messageFile.putRecord(mark.recordNumber, header.bytes(), where);
      std::copy(mark.entryBefore.begin(), mark.entryBefore.end(),
                entry.bytes().begin());
      indexFile.putRecord(mark.indexPosition, entry.bytes(), where);
    }
    restored();
    // The line leaves before the hold does.
    flushOutput();
  }
  return {RestoreOutcome::RESTORED, ""};
}

}  // namespace badmark
