#include "msgbase/mark_restore.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "fileio/record_file.h"
#include "msgbase/records.h"

namespace badmark {
namespace {

// Gives `file` back the length `before` the mark found, where its write
// (ending at `after`) made it longer and `tail`, the bytes of the mark's
// record as the restore leaves them, holds only zeros past that length.
// `length` is the file's length now. Why it stays longer, or empty.
std::string giveBackLength(RecordFile& file, const char* which,
                           std::uint64_t& length,
                           const std::optional<std::uint64_t>& before,
                           std::uint64_t after,
                           std::span<const std::uint8_t> record, ScanMode mode,
                           const SourceLocation& where) {
  if (!before || length == *before) return "";
  const std::uint64_t start = after - record.size();
  const auto stays = [&](const std::string& why) {
    return std::string(which) + " stays " + std::to_string(length) +
           " bytes, not the " + std::to_string(*before) +
           " the mark found: " + why;
  };
  if (length != after) {
    return stays("it no longer ends where the mark left it");
  }
  // A mark that found the file ending before its record added bytes this
  // record does not hold: not ours to judge.
  if (*before < start)
    return stays("the mark found it ending before the record");
  const auto added = record.subspan(static_cast<std::size_t>(*before - start));
  if (!std::ranges::all_of(added, [](std::uint8_t b) { return b == 0; })) {
    return stays("past that length it holds bytes the mark did not write");
  }
  // The batch's length may be older than another writer's append: the
  // file is cut only if it still ends where the mark left it right now.
  if (mode == ScanMode::MARK && !file.truncateFrom(after, *before, where)) {
    length = file.sizeInBytes(where);
    return stays("it no longer ends where the mark left it");
  }
  length = *before;
  return "";
}

}  // namespace

RestoreResult restoreMark(RecordFile& messageFile, RecordFile& indexFile,
                          BaseLengths& lengths, const Mark& mark,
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
  // The lengths the mark found, given back to files it made longer, with
  // the bytes of its record and entry as the restore leaves them.
  const auto giveBack = [&](const MessageHeaderRecord& left,
                            const IndexEntry& leftEntry) {
    std::string longer =
        giveBackLength(messageFile, "the message file", lengths.messageFile,
                       mark.messageBytesBefore, messageBytesAfter(mark),
                       left.bytes(), mode, where);
    const std::string indexLonger = giveBackLength(
        indexFile, "the index", lengths.indexFile, mark.indexBytesBefore,
        indexBytesAfter(mark), leftEntry.bytes(), mode, where);
    if (!longer.empty() && !indexLonger.empty()) longer += "; ";
    return longer + indexLonger;
  };
  if ((status == origin.statusBefore && held == origin.entryBefore) ||
      (status == mark.statusBefore && held == mark.entryBefore &&
       mark.entryBefore != mark.entryAfter)) {
    // Never reached the base, restored by an undo that stopped before its
    // record (or before its length went back), or put back from a backup.
    const BaseLengths was = lengths;
    std::string longer = giveBack(header, entry);
    const bool cut =
        mode == ScanMode::MARK && (was.messageFile != lengths.messageFile ||
                                   was.indexFile != lengths.indexFile);
    return {RestoreOutcome::ALREADY_UNDONE, "", std::move(longer), cut};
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
    // Past here the entry is another program's. One it made live again
    // (naming any record) means the message was not to stay killed there,
    // so a header that still holds the status the mark wrote is ours alone
    // to give back; it gets the status the run found, as the message's own
    // first mark would give it. An entry emptied or negated is the board's
    // own kill, which the status agrees with: left alone.
    const std::optional<std::int32_t> names = held.recordNumberIfInRange();
    if (status == mark.statusAfter && status != origin.statusBefore && names &&
        *names > 0 && !mark.repeat()) {
      MessageHeaderRecord left = header;
      left.setStatusFlag(origin.statusBefore);
      if (mode == ScanMode::MARK) {
        messageFile.putRecord(mark.recordNumber, left.bytes(), where);
      } else {
        unwritten.statusByRecord[mark.recordNumber] = origin.statusBefore;
      }
      lengths.messageFile =
          std::max(lengths.messageFile, messageBytesAfter(mark));
      std::string longer =
          giveBackLength(messageFile, "the message file", lengths.messageFile,
                         mark.messageBytesBefore, messageBytesAfter(mark),
                         left.bytes(), mode, where);
      restored();
      return {RestoreOutcome::HEADER_ONLY,
              "the message header is given back; the index entry is left as "
              "another program changed it",
              std::move(longer)};
    }
    if (status == origin.statusBefore) {
      return {RestoreOutcome::LEFT_ALONE,
              "the message header is as the run found it and the index entry "
              "is another program's"};
    }
    return {RestoreOutcome::LEFT_ALONE,
            "the base no longer holds what the mark wrote"};
  }
  // A repeat mark wrote nothing new: the earlier mark of the message puts
  // the bytes back.
  if (mark.repeat()) return {RestoreOutcome::RESTORED, ""};
  MessageHeaderRecord left = header;
  left.setStatusFlag(mark.statusBefore);
  if (mode == ScanMode::MARK) {
    writeMark(messageFile, indexFile, mark, MarkWrite::TAKE_BACK, header,
              where);
  } else {
    unwritten.statusByRecord[mark.recordNumber] = mark.statusBefore;
    unwritten.entryByPosition[mark.indexPosition] = mark.entryBefore;
  }
  // The writes reach the record's and the entry's ends.
  lengths.messageFile = std::max(lengths.messageFile, messageBytesAfter(mark));
  lengths.indexFile = std::max(lengths.indexFile, indexBytesAfter(mark));
  std::string longer = giveBack(left, mark.entryBefore);
  restored();
  return {RestoreOutcome::RESTORED, "", longer};
}

}  // namespace badmark
