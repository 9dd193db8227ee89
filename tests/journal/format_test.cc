#include "journal/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace badmark {
namespace {

// A mark's line formed with the last line's text fields kept is the line
// formed afresh, byte for byte, whichever fields changed since: escapes,
// bytes that are not UTF-8, CP437 bytes and empty texts among them. Either
// is what the JSON library's compact dump of the line's own object gives.
TEST(JournalFormatTest, AMarkLineFormedFromKeptFieldsIsTheLineFormedAfresh) {
  const std::vector<std::string> texts = {
      "",
      "msgs",
      std::string("a\"b\\c\x01\x1f\x7f\t\n/\xc3\xa9\xff\xe2\x82\x00", 17),
      "/srv/bbs/msgs",
      "J\x8eRG",
      std::string("TROLL") + std::string(20, ' '),
      std::string(25, ' '),
      std::string("\x00\"\\ROLL\x80\xfe", 10) + std::string(15, ' ')};
  std::mt19937 random(22);
  const auto pick = [&] { return texts[random() % texts.size()]; };
  MarkRecord mark;
  FormedFields kept;
  std::string fresh;
  std::string formed;
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    // Each text changes now and then, as a base's marks change them.
    for (std::string* text :
         {&mark.run, &mark.base, &mark.host, &mark.indexHost, &mark.name,
          &mark.field, &mark.fieldA, &mark.fieldB}) {
      if (random() % 4 == 0) *text = pick();
    }
    mark.seq = i + 1;
    mark.index = static_cast<std::int64_t>(random() % 1000);
    mark.record = -mark.index;
    // The widest numbers take every digit of their room.
    const std::int64_t widest[] = {INT64_MIN, INT64_MAX, 0, -1};
    mark.message = widest[random() % 4];
    mark.pattern = random() % 2 == 0;
    mark.entryBefore = std::string(4, static_cast<char>(random()));
    markLine(mark, fresh);
    markLine(mark, formed, kept);
    ASSERT_EQ(formed, fresh);
    ASSERT_EQ(journalLine(nlohmann::ordered_json::parse(fresh)), fresh);
  }
}

// The same for an undo's records, which share their run and base.
TEST(JournalFormatTest, AnUndoLineFormedFromKeptFieldsIsTheLineFormedAfresh) {
  const std::vector<std::string> texts = {
      "", "msgs", std::string("a\"b\\c\x01\x7f\xc3\xa9\xff\x00", 12),
      "J\x8eRG"};
  std::mt19937 random(31);
  const auto pick = [&] { return texts[random() % texts.size()]; };
  UndoRecord undo;
  FormedFields kept;
  std::string formed;
  for (int i = 0; i < 500; ++i) {
    SCOPED_TRACE(i);
    if (random() % 4 == 0) undo.run = pick();
    if (random() % 4 == 0) undo.base = pick();
    undo.seq = i + 1;
    undo.index = 1 + static_cast<std::int64_t>(random() % 1000);
    undo.record = -undo.index;
    undo.restored = random() % 2 == 0;
    const std::string time = pick();
    undoLine(undo, time, formed, kept);
    ASSERT_EQ(formed, undoLine(undo, time));
  }
}

// Lines our writer forms are read without the JSON library, and any line,
// one of those with a few bytes changed, cut or added, reads as the
// library reads it: the same record, the same fault, or no record; alone
// or after others.
TEST(JournalFormatTest, EveryLineReadsAsTheJsonLibraryReadsIt) {
  const std::vector<std::string> texts = {
      "",
      "msgs",
      std::string("a\"b\\c\x01\x1f\x7f\t\n/\xc3\xa9\xff\xe2\x82\x00", 17),
      "J\x8eRG",
      std::string("TROLL") + std::string(20, ' '),
      std::string("\x00\"\\ROLL\x80\xfe", 10) + std::string(15, ' '),
      "\xf0\x9f\x98\x80\xed\xa0\x80"};
  // What a change puts in: bytes of the record's own syntax, escapes and
  // the edges of UTF-8 and of the numbers' ranges.
  const std::vector<std::string> pieces = {"\"",
                                           "\\",
                                           "\\u00",
                                           "\\ud800",
                                           "\\/",
                                           ",",
                                           ":",
                                           "}",
                                           "{",
                                           " ",
                                           "-",
                                           "0",
                                           "9",
                                           "1e3",
                                           ".5",
                                           "A",
                                           "f",
                                           "\x80",
                                           "\xc3",
                                           "\xed\xa0\x80",
                                           "\xf4\x90\x80\x80",
                                           "\x7f",
                                           "\x01",
                                           "true",
                                           "null",
                                           "99999999999999999999",
                                           "2147483648",
                                           "_hex",
                                           "\"v\":1"};
  std::mt19937 random(31);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  // Ids and letters are written as they are; those the library escapes
  // are the library's to read.
  const auto plain = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
      return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
  };
  // One after another, each line's texts are now and then those of the
  // line before, kept or changed in part.
  RecordReader reader;
  std::string line;
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    bool ourForm = true;
    if (i % 2 == 0) {
      MarkRecord mark;
      mark.run = random() % 3 == 0 ? pick(texts) : "20270102T031500Z-77";
      mark.seq = 1 + static_cast<std::int64_t>(random() % 100000);
      for (std::string* text :
           {&mark.base, &mark.host, &mark.indexHost, &mark.name}) {
        *text = pick(texts);
      }
      mark.field = random() % 8 == 0 ? pick(texts) : "A";
      mark.fieldA = std::string(25, static_cast<char>(random()));
      mark.fieldB = random() % 8 == 0 ? pick(texts) : std::string(25, ' ');
      mark.index = 1 + static_cast<std::int64_t>(random() % 1000);
      mark.record = random() % 2 == 0 ? -mark.index : INT32_MIN;
      mark.message = static_cast<std::int32_t>(random());
      mark.pattern = random() % 2 == 0;
      mark.statusBefore = random() % 256;
      mark.statusAfter = 226;
      mark.entryBefore = std::string(4, static_cast<char>(random()));
      mark.entryAfter = std::string(random() % 8 == 0 ? 3 : 4, '\x80');
      // The lengths a mark that grew its files found, now and then.
      if (random() % 4 == 0) mark.hostLengthBefore = random() % 100000;
      if (random() % 4 == 0) mark.indexHostLengthBefore = 0;
      if (random() % 4 == 0) mark.hostLengthBefore = random() % 1000;
      if (random() % 8 == 0) mark.indexHostLengthBefore = random() % 1000;
      markLine(mark, line);
      ourForm = plain(mark.run) && plain(mark.field);
    } else {
      UndoRecord undo;
      undo.run = pick(texts);
      undo.seq = 1 + static_cast<std::int64_t>(random() % 100000);
      undo.base = pick(texts);
      undo.index = 1 + static_cast<std::int64_t>(random() % 1000);
      undo.record = -undo.index;
      undo.restored = random() % 2 == 0;
      line = undoLine(undo, pick(texts));
      ourForm = plain(undo.run);
    }
    const ReadRecord formed = readRecordByLibrary(line);
    if (isRecord(formed) && ourForm) {
      const std::optional<ReadRecord> fast = readFormedRecord(line);
      ASSERT_TRUE(fast.has_value()) << line;
      ASSERT_EQ(*fast, formed) << line;
    }
    ASSERT_EQ(reader.read(line), formed) << line;
    for (auto changes = 1 + random() % 3; changes > 0; --changes) {
      const std::size_t at = random() % (line.size() + 1);
      switch (random() % 4) {
        case 0:
          line.erase(at, 1 + random() % 3);
          break;
        case 1:
          line.insert(at, pick(pieces));
          break;
        case 2:
          line.replace(at, 1 + random() % 3, pick(pieces));
          break;
        case 3:
          line.resize(at);
          break;
      }
    }
    const ReadRecord changed = readRecordByLibrary(line);
    ASSERT_EQ(readRecord(line), changed) << line;
    ASSERT_EQ(reader.read(line), changed) << line;
    if (const std::optional<ReadRecord> fast = readFormedRecord(line)) {
      ASSERT_EQ(*fast, changed) << line;
    }
  }
}

// Read after a line whose texts it shares but for a byte, a line is read
// for its own bytes: a text, its hex alone, a name field.
TEST(JournalFormatTest, ALineReadAfterAnotherIsReadForItsOwnBytes) {
  MarkRecord mark;
  mark.run = "r";
  mark.seq = 1;
  mark.host = "/srv/msgs";
  mark.index = 3;
  mark.record = 4;
  mark.field = "A";
  mark.fieldA = std::string("SYSOP") + std::string(20, ' ');
  mark.fieldB = std::string(25, ' ');
  mark.entryBefore = mark.entryAfter = std::string(4, '\0');
  std::string first;
  markLine(mark, first);
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string line = first;
    const std::size_t at = line.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string line;
    std::string host;
    char fieldALast;
  } cases[] = {
      {"the first", first, "/srv/msgs", ' '},
      {"the same again", first, "/srv/msgs", ' '},
      {"a text's last byte",
       with("\"/srv/msgs\",\"host_hex\":\"2f7372762f6d736773\"",
            "\"/srv/msgt\",\"host_hex\":\"2f7372762f6d736774\""),
       "/srv/msgt", ' '},
      {"its hex alone", with("2f7372762f6d736773", "2f7372762f6d736f73"),
       "/srv/msos", ' '},
      {"the first once more", first, "/srv/msgs", ' '},
      {"a name field's last byte",
       with("2020202020202020\",\"field_b\"", "2020202020202021\",\"field_b\""),
       "/srv/msgs", '!'},
  };
  RecordReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadRecord read = reader.read(c.line);
    EXPECT_EQ(read, readRecordByLibrary(c.line));
    ASSERT_EQ(read.kind, ReadRecord::Kind::MARK);
    EXPECT_EQ(read.mark.host, c.host);
    ASSERT_EQ(read.mark.fieldA.size(), 25u);
    EXPECT_EQ(read.mark.fieldA.back(), c.fieldALast);
  }
}

}  // namespace
}  // namespace badmark
