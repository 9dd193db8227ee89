#include "msgbase/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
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
  place(bytes, 0, "\x00\x00\x16\x89"s);   // 300
  place(bytes, 4, "\x00\x00\x00\x81"s);   // 1
  place(bytes, 8, "\x00\x00\x48\x87"s);   // 100
  place(bytes, 12, "\x00\x00\x80\x82"s);  // -2
  const BaseHeaderRecord header(bytes);
  EXPECT_EQ(header.highMsg(), 300);
  EXPECT_EQ(header.loMsg(), 1);
  EXPECT_EQ(header.activeMsg(), 100);
  EXPECT_EQ(header.ttlCallrs(), -2);
  EXPECT_EQ(textOf(header.bytes()), textOf(bytes));
}

TEST(RecordsTest, MessageHeaderFields) {
  const Record bytes = messageHeaderBytes();
  const MessageHeaderRecord header(bytes);
  EXPECT_EQ(header.messageNumber(), 300);
  EXPECT_EQ(header.nameFieldA(), "JOHN DOE                 ");
  EXPECT_EQ(header.nameFieldB(), "sysop" + std::string(20, '\0'));
  EXPECT_EQ(textOf(header.bytes()), textOf(bytes));  // reading changed nothing
}

TEST(RecordsTest, AllZeroRecordsDecodeToZero) {
  const BaseHeaderRecord base;
  EXPECT_EQ(base.highMsg(), 0);
  EXPECT_EQ(base.loMsg(), 0);
  EXPECT_EQ(base.activeMsg(), 0);
  EXPECT_EQ(base.ttlCallrs(), 0);
  const MessageHeaderRecord message;
  EXPECT_EQ(message.messageNumber(), 0);
  EXPECT_EQ(message.nameFieldA(), std::string(25, '\0'));
  EXPECT_EQ(message.nameFieldB(), std::string(25, '\0'));
  const IndexEntry entry;
  EXPECT_EQ(entry.recordNumber(), 0);
}

// The mark as the scan makes it: read through a record file, change,
// write back whole.
TEST(RecordsTest, MarkChangesOnlyTheFlagAndTheEntry) {
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  const Record header = messageHeaderBytes();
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
  EXPECT_EQ(entry.recordNumber(), 2);  // 00 00 20 82 is 2.5, which rounds to 2
  MessageHeaderRecord message;
  messages.getRecord(entry.recordNumber(), message.bytes());
  message.setStatusFlag(KILLED_FLAG);
  messages.putRecord(entry.recordNumber(), message.bytes());
  entry.setRecordNumber(-entry.recordNumber());
  entries.putRecord(2, entry.bytes());
  messages.close();
  entries.close();

  std::string markedBase = base;
  markedBase[128 + 120] = '\xE2';
  EXPECT_EQ(testing::readFile(dir / "BASE"), markedBase);
  EXPECT_EQ(testing::readFile(dir / "BASE.ndx"),
            "\x00\x00\x00\x81\x00\x00\x80\x82\x00\x00\x00\x82"s);
  EXPECT_EQ(entry.recordNumber(), -2);
}

TEST(RecordsTest, SetRecordNumberStoresWholeEntry) {
  IndexEntry entry(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF});
  entry.setRecordNumber(-5);
  EXPECT_EQ(textOf(entry.bytes()), "\x00\x00\xA0\x83"s);
  EXPECT_EQ(entry.recordNumber(), -5);
  entry.setRecordNumber(0);
  EXPECT_EQ(textOf(entry.bytes()), "\x00\x00\x00\x00"s);
}

// A field that does not fit stops the caller at that field, and the
// report names the caller's line.
TEST(RecordsTest, OverflowingFieldNamesTheCallersLine) {
  TestPlatform platform;
  ScopedRun run(platform);
  Record bytes{};
  place(bytes, 0, "\x00\x00\x48\x87"s);  // 100
  place(bytes, 4, "\x00\x00\x00\xA0"s);  // 2^31
  const BaseHeaderRecord header(bytes);
  std::vector<std::int32_t> figures;
  int line = 0;
  const auto readFigures = [&] {
    figures.push_back(header.highMsg());
    line = __LINE__ + 1;
    figures.push_back(header.loMsg());
    figures.push_back(header.activeMsg());
  };
  EXPECT_EQ(testing::exitStatusOf(readFigures), ERR_OVERFLOW);
  EXPECT_EQ(figures, std::vector<std::int32_t>{100});
  char address[16];
  std::snprintf(address, sizeof address, ":%04X\r\n", line);
  EXPECT_NE(platform.output().find("Overflow in module"), std::string::npos);
  EXPECT_NE(platform.output().find(address), std::string::npos);
}

}  // namespace
}  // namespace badmark
