/*
 * Checks the records of a message base byte by byte: header figures, name fields, the status flag
 * and index entries. Test bytes are laid by hand into 128-byte records, handed to the record types
 * and compared with what these decode or give back whole. One test takes the full path through two
 * files, where an index entry gives the number of the header to change and both are then written
 * back. The numbers are four-byte floats with the exponent in the last byte.
 */
#include "msgbase/records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fileio/record_file.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using namespace std::string_literals;
using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

using Record = std::array<std::uint8_t, 128>;

// Copies by the string's own length, so zero bytes count; literals that hold them need the `s`
// suffix or they would end at the first one. The caller keeps `at` plus the length within 128, as
// the index is not checked.
void place(Record& record, std::size_t at, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    record[at + i] = static_cast<std::uint8_t>(bytes[i]);
  }
}

// Every byte distinct from its neighbours, so that a field read at the
// wrong offset shows.
Record patterned() {
  Record record;
  for (std::size_t i = 0; i < record.size(); ++i) {
    record[i] = static_cast<std::uint8_t>(0x40 + i);
  }
  return record;
}

// Both names fill 25 bytes, 23 to 47 and 58 to 82, with patterned bytes on either side, so a field
// read one byte off or too long fails to compare.
Record messageHeaderBytes() {
  Record record = patterned();
  place(record, 1, "\x00\x00\x16\x89"s);           // 300
  place(record, 23, "JOHN DOE                 ");  // blank-padded
  place(record, 58, "sysop\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s);
  place(record, 120, "\x00"s);
  return record;
}

std::string textOf(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(RecordsTest, BaseHeaderFigures) {
  Record bytes = patterned();
  // The last byte less 128 is the power of two, and the top bit of the third is the sign, read as
  // a set bit in the fraction: 0x16 gives 0x96, 150/256, times 2^9 is 300.
  place(bytes, 0, "\x00\x00\x16\x89"s);   // 300
  place(bytes, 4, "\x00\x00\x00\x81"s);   // 1
  place(bytes, 8, "\x00\x00\x48\x87"s);   // 100
  place(bytes, 12, "\x00\x00\x80\x82"s);  // -2
  const BaseHeaderRecord header(bytes);
  const auto figures = header.figuresIfInRange();
  EXPECT_EQ(figures[0], 300);
  EXPECT_EQ(figures[1], 1);
  EXPECT_EQ(figures[2], 100);
  EXPECT_EQ(figures[3], -2);
  EXPECT_EQ(textOf(header.bytes()), textOf(bytes));
}

TEST(RecordsTest, MessageHeaderFields) {
  const Record bytes = messageHeaderBytes();
  const MessageHeaderRecord header(bytes);
  EXPECT_EQ(header.messageNumberIfInRange(), 300);
  EXPECT_EQ(header.nameFieldA(), "JOHN DOE                 ");
  EXPECT_EQ(header.nameFieldB(), "sysop" + std::string(20, '\0'));
  EXPECT_EQ(textOf(header.bytes()), textOf(bytes));  // reading changed nothing
}

// An exponent byte of zero means the number zero. The names come back at full length, zeros
// untrimmed.
TEST(RecordsTest, AllZeroRecordsDecodeToZero) {
  const BaseHeaderRecord base;
  for (const auto& figure : base.figuresIfInRange()) EXPECT_EQ(figure, 0);
  const MessageHeaderRecord message;
  EXPECT_EQ(message.messageNumberIfInRange(), 0);
  EXPECT_EQ(message.nameFieldA(), std::string(25, '\0'));
  EXPECT_EQ(message.nameFieldB(), std::string(25, '\0'));
  const IndexEntry entry;
  EXPECT_EQ(entry.recordNumberIfInRange(), 0);
}

// The mark as the scan makes it: read through a record file, change,
// write back whole.
TEST(RecordsTest, MarkChangesOnlyTheFlagAndTheEntry) {
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  const Record header = messageHeaderBytes();
  // A filler record comes first, so the header is record 2 and starts at byte 128.
  const std::string base = std::string(128, '\x11') + textOf(header);
  const std::string index = "\x00\x00\x00\x81\x00\x00\x20\x82\x00\x00\x00\x82"s;
  testing::writeFile(dir / "BASE", base);
  testing::writeFile(dir / "BASE.ndx", index);

  RecordFile messages;
  RecordFile entries;
  ASSERT_EQ(messages.openIfPresent(dir / "BASE", 128),
            RecordFile::OpenResult::OPENED);
  ASSERT_EQ(entries.openIfPresent(dir / "BASE.ndx", 4),
            RecordFile::OpenResult::OPENED);
  IndexEntry entry;
  entries.getRecord(2, entry.bytes());
  // 00 00 20 82 is 2.5, which rounds to 2.
  ASSERT_EQ(entry.recordNumberIfInRange(), 2);
  // The assertion above leaves the test on a mismatch, so the optional holds a value here.
  const std::int32_t r = *entry.recordNumberIfInRange();
  MessageHeaderRecord message;
  messages.getRecord(r, message.bytes());
  message.setStatusFlag(KILLED_FLAG);
  messages.putRecord(r, message.bytes());
  // The whole entry is replaced: the 2.5 read becomes exactly -2, bytes 00 00 80 82, with no
  // fraction kept.
  entry.setRecordNumber(-r);
  entries.putRecord(2, entry.bytes());
  messages.close();
  entries.close();

  std::string markedBase = base;
  // Byte 120 of record 2, zero until the flag is set.
  markedBase[128 + 120] = '\xE2';
  EXPECT_EQ(testing::readFile(dir / "BASE"), markedBase);
  EXPECT_EQ(testing::readFile(dir / "BASE.ndx"),
            "\x00\x00\x00\x81\x00\x00\x80\x82\x00\x00\x00\x82"s);
  EXPECT_EQ(entry.recordNumberIfInRange(), -2);
}

TEST(RecordsTest, SetRecordNumberStoresWholeEntry) {
  // Starts from all ones, so a byte that the store skipped would show.
  IndexEntry entry(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF});
  entry.setRecordNumber(-5);
  EXPECT_EQ(textOf(entry.bytes()), "\x00\x00\xA0\x83"s);
  EXPECT_EQ(entry.recordNumberIfInRange(), -5);
  entry.setRecordNumber(0);
  EXPECT_EQ(textOf(entry.bytes()), "\x00\x00\x00\x00"s);
}

// A field that does not fit reads as none; the fields beside it read as
// they are.
TEST(RecordsTest, OverflowingFieldReadsAsNone) {
  Record bytes{};
  place(bytes, 0, "\x00\x00\x48\x87"s);  // 100
  // Exponent 0xA0 is 2^32, times one half: 2^31, one more than 32 signed bits hold. With the sign
  // bit set, as below, it just fits.
  place(bytes, 4, "\x00\x00\x00\xA0"s);  // 2^31
  const BaseHeaderRecord header(bytes);
  const auto figures = header.figuresIfInRange();
  EXPECT_EQ(figures[0], 100);
  EXPECT_EQ(figures[1], std::nullopt);
  EXPECT_EQ(figures[2], 0);
  IndexEntry entry(std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0xA0});
  EXPECT_EQ(entry.recordNumberIfInRange(), -2147483647 - 1);  // fits: -2^31
  entry = IndexEntry(std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0xA0});
  EXPECT_EQ(entry.recordNumberIfInRange(), std::nullopt);
}

}  // namespace
}  // namespace badmark
