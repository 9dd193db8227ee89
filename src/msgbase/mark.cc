/*
 * Builds the before-and-after picture of one kill-mark, checks such a picture for plausibility,
 * and puts its bytes on the two files of a base. The scan's path is split into steps that share
 * the mark and the header bytes: rereadForMark fills the header, putMarkedRecord writes it and
 * returns what it wrote, and putMarkedEntry then tries the index entry. When that last step
 * answers false, the returned header lets giveBackMarkedRecord reverse the first write. writeMark
 * instead does both writes at once and compares nothing, so its caller must have checked the base.
 */
#include "msgbase/mark.h"

#include <algorithm>
#include <optional>

#include "fileio/record_file.h"

namespace badmark {

bool Mark::repeat() const {
  return statusBefore == statusAfter && entryBefore == entryAfter;
}

Mark markOf(std::int32_t indexPosition, const IndexEntry& entry,
            std::int32_t recordNumber, std::int32_t messageNumber,
            const MessageHeaderRecord& record) {
  Mark mark;
  mark.indexPosition = indexPosition;
  mark.recordNumber = recordNumber;
  mark.messageNumber = messageNumber;
  std::ranges::copy(record.nameFieldA(), mark.fieldA.begin());
  std::ranges::copy(record.nameFieldB(), mark.fieldB.begin());
  mark.statusBefore = record.statusFlag();
  mark.entryBefore = entry;
  mark.statusAfter = KILLED_FLAG;
  mark.entryAfter = entry;
  mark.entryAfter.setRecordNumber(-recordNumber);
  return mark;
}

// Records count from 1, so number times length is the offset just past the record: record 3 ends
// at three lengths.
std::uint64_t messageBytesAfter(const Mark& mark) {
  return static_cast<std::uint64_t>(mark.recordNumber) *
         MessageHeaderRecord::LENGTH;
}

std::uint64_t indexBytesAfter(const Mark& mark) {
  return static_cast<std::uint64_t>(mark.indexPosition) * IndexEntry::LENGTH;
}

// Call it in the order the marks are made, since each sees the lengths the one before left. If the
// message file ends partway through record 5, the first mark of record 5 notes that length; a
// second finds the file ending at the record's end and notes nothing.
void noteGrowth(Mark& mark, BaseLengths& lengths) {
  if (const std::uint64_t after = messageBytesAfter(mark);
      after > lengths.messageFile) {
    mark.messageBytesBefore = lengths.messageFile;
    lengths.messageFile = after;
  }
  if (const std::uint64_t after = indexBytesAfter(mark);
      after > lengths.indexFile) {
    mark.indexBytesBefore = lengths.indexFile;
    lengths.indexFile = after;
  }
}

std::string implausibleMark(const Mark& mark, const Mark& origin) {
  if (mark.recordNumber < 2) return "a mark of record 1 or below";
  if (mark.indexPosition < 1) return "a mark of index position 0 or below";
  if (mark.statusAfter != KILLED_FLAG) return "a status after other than 226";
  // Records below 2 are already refused, so the negation cannot overflow. An entry that does not
  // decode compares unequal and is refused too.
  if (mark.entryAfter.recordNumberIfInRange() != -mark.recordNumber) {
    return "an entry after that is not the record negated";
  }
  const bool repeat =
      mark.statusBefore == KILLED_FLAG && mark.entryBefore == mark.entryAfter;
  if (mark.entryBefore.recordNumberIfInRange() != mark.recordNumber &&
      !repeat) {
    return "an entry before that does not name the record";
  }
  // For a repeat of record 57, whose entry before is -57, the origin must have held 57 or that
  // same -57.
  if (origin.entryBefore.recordNumberIfInRange() != mark.recordNumber &&
      origin.entryBefore != mark.entryBefore) {
    return "a first mark of the message that does not name the record";
  }
  return "";
}

void writeMark(RecordFile& messageFile, RecordFile& indexFile, const Mark& mark,
               MarkWrite way, MessageHeaderRecord record,
               SourceLocation where) {
  const bool make = way == MarkWrite::MAKE;
  record.setStatusFlag(make ? mark.statusAfter : mark.statusBefore);
  messageFile.putRecord(mark.recordNumber, record.bytes(), where);
  indexFile.putRecord(mark.indexPosition,
                      (make ? mark.entryAfter : mark.entryBefore).bytes(),
                      where);
}

std::string_view rereadForMark(RecordFile& messageFile, RecordFile& indexFile,
                               const Mark& mark, MessageHeaderRecord& record,
                               SourceLocation where) {
  // The batch writes its entries last: until then each still names the
  // record, repeats through it too.
  IndexEntry entry;
  indexFile.getRecordAlone(mark.indexPosition, entry.bytes(), where);
  // Compared with the record number, not entryBefore: a repeat of record 57 has -57 there while
  // the file still holds 57.
  if (entry.recordNumberIfInRange() != mark.recordNumber) {
    return "its index entry no longer names the record; not marked";
  }
  messageFile.getRecordAlone(mark.recordNumber, record.bytes(), where);
  if (record.messageNumberIfInRange() != mark.messageNumber ||
      record.nameFieldA() != mark.nameFieldA() ||
      record.nameFieldB() != mark.nameFieldB() ||
      record.statusFlag() != mark.statusBefore) {
    return "its message header no longer holds what was read; not marked";
  }
  return {};
}

MessageHeaderRecord putMarkedRecord(RecordFile& messageFile, const Mark& mark,
                                    MessageHeaderRecord record,
                                    SourceLocation where) {
  record.setStatusFlag(mark.statusAfter);
  messageFile.putRecord(mark.recordNumber, record.bytes(), where);
  return record;
}

bool putMarkedEntry(RecordFile& indexFile, const Mark& mark,
                    SourceLocation where) {
  IndexEntry entry;
  indexFile.getRecordAlone(mark.indexPosition, entry.bytes(), where);
  // By now an earlier mark through this entry has written -57, which is what its repeat expects to
  // find.
  if (entry != mark.entryBefore) return false;
  indexFile.putRecord(mark.indexPosition, mark.entryAfter.bytes(), where);
  return true;
}

// The status comes from the caller because a repeat's own statusBefore is already 226, and writing
// that would leave the message killed.
bool giveBackMarkedRecord(RecordFile& messageFile, const Mark& mark,
                          const MessageHeaderRecord& written,
                          std::uint8_t statusBefore, SourceLocation where) {
  MessageHeaderRecord record;
  messageFile.getRecordAlone(mark.recordNumber, record.bytes(), where);
  // The whole header is compared, so a change to any byte since the mark's write leaves the record
  // untouched.
  if (!std::ranges::equal(record.bytes(), written.bytes())) return false;
  record.setStatusFlag(statusBefore);
  messageFile.putRecord(mark.recordNumber, record.bytes(), where);
  return true;
}

}  // namespace badmark
