#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/source_location.h"
#include "msgbase/records.h"

namespace badmark {

class RecordFile;

// A kill-mark of one message through one index entry: the value the scan
// makes, the journal records and undo takes back. It holds what the
// message held and the bytes the mark's writes found and left.
struct Mark {
  using NameField = std::array<char, MessageHeaderRecord::NAME_FIELD_LENGTH>;

  std::int32_t indexPosition = 0;
  std::int32_t recordNumber = 0;
  std::int32_t messageNumber = 0;
  NameField fieldA{};  // the raw name fields
  NameField fieldB{};
  std::uint8_t statusBefore = 0;
  IndexEntry entryBefore;
  std::uint8_t statusAfter = 0;
  IndexEntry entryAfter;
  // Each file's length as the mark found it, only where the mark's write
  // made the file longer (it held the record or the entry in part, or not
  // at all): undo gives that length back.
  std::optional<std::uint64_t> messageBytesBefore;
  std::optional<std::uint64_t> indexBytesBefore;

  std::string_view nameFieldA() const { return {fieldA.data(), fieldA.size()}; }
  std::string_view nameFieldB() const { return {fieldB.data(), fieldB.size()}; }
  // Found what an earlier mark through the same entry left, and so wrote
  // nothing new.
  bool repeat() const;
};

// The lengths of a base's two files, in bytes.
struct BaseLengths {
  std::uint64_t messageFile = 0;
  std::uint64_t indexFile = 0;
};

// Where the mark's writes end in each file: the length they leave a file
// that was shorter.
std::uint64_t messageBytesAfter(const Mark& mark);
std::uint64_t indexBytesAfter(const Mark& mark);
// Notes in `mark` each file of `lengths` (the files as the mark finds
// them) that its writes make longer, and sets `lengths` to what they leave.
void noteGrowth(Mark& mark, BaseLengths& lengths);

// The mark of the message `record` (its record number `recordNumber`, its
// number `messageNumber`) through `entry` at `indexPosition`, as both stand
// now: status 226, and the entry naming the record negated. Only records 2
// and above are marked, so the negation cannot overflow.
Mark markOf(std::int32_t indexPosition, const IndexEntry& entry,
            std::int32_t recordNumber, std::int32_t messageNumber,
            const MessageHeaderRecord& record);

// Why `mark` is not one a scan can make, or empty: a scan marks a record
// of 2 or above through an entry that names it (+record), leaving status
// 226 and the entry -record; a repeat mark finds what an earlier one left.
// `origin`'s before-bytes are the message as the run found it.
std::string implausibleMark(const Mark& mark, const Mark& origin);

// Headers a batch of marks or restores writes between starts of their
// writeback: the disk takes them while the batch goes on, and the batch's
// sync waits for the last few only.
inline constexpr std::size_t WRITEBACK_EVERY = 512;

enum class MarkWrite { MAKE, TAKE_BACK };
// Puts the mark's after-bytes (MAKE) or before-bytes (TAKE_BACK) on the
// base: the status into `record`, the message header as it stands, which
// is written first, and then the index entry. A run stopped between the
// two leaves a live entry, which the next run simply marks again.
void writeMark(RecordFile& messageFile, RecordFile& indexFile, const Mark& mark,
               MarkWrite way, MessageHeaderRecord record,
               SourceLocation where = SourceLocation::current());

// The scan's writes of `mark`, each on what the file holds right before
// it. rereadForMark reads the message header and the index entry again,
// alone, the header into `record`: why they no longer hold what decided the
// mark (another program changed them since), or empty.
std::string_view rereadForMark(
    RecordFile& messageFile, RecordFile& indexFile, const Mark& mark,
    MessageHeaderRecord& record,
    SourceLocation where = SourceLocation::current());
// Writes `record`, the header as just read, back with the status after;
// the header as written.
MessageHeaderRecord putMarkedRecord(
    RecordFile& messageFile, const Mark& mark, MessageHeaderRecord record,
    SourceLocation where = SourceLocation::current());
// Reads the entry again, alone, and writes the entry after only where it
// still holds the entry before: whether it did.
bool putMarkedEntry(RecordFile& indexFile, const Mark& mark,
                    SourceLocation where = SourceLocation::current());
// Gives back the header of a mark whose entry was not written: reads it
// again, alone, and writes `statusBefore` only where it still holds
// exactly `written`, the header as the mark wrote it; whether it did.
bool giveBackMarkedRecord(RecordFile& messageFile, const Mark& mark,
                          const MessageHeaderRecord& written,
                          std::uint8_t statusBefore,
                          SourceLocation where = SourceLocation::current());

}  // namespace badmark
