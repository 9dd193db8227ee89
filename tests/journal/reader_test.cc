// The journal reader: what the writer writes reads back field for field; a
// line cut short is known as one, anything else that is no valid record is
// damage with its line number; undo records take back the mark they name.
#include "journal/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "journal/format.h"

namespace badmark {
namespace {

const std::string RUN_ID = "00112233445566778899aabbccddeeff";

MarkRecord sampleMark(std::int64_t seq) {
  MarkRecord m;
  m.run = RUN_ID;
  m.seq = seq;
  m.base = "msgs\xff";  // a byte that is not UTF-8 comes back whole
  m.host = "/srv/bbs/msgs\xff";
  m.indexHost = "/srv/bbs/msgs\xff.ndx";
  m.index = 3;
  m.record = 4;
  m.message = -7;
  m.name = "J\x8eRG";
  m.field = "B";
  m.fieldA = std::string("TROLL") + std::string(20, ' ');
  m.fieldB = std::string("J\x8eRG") + std::string(21, ' ');
  m.statusBefore = 0;
  m.statusAfter = 226;
  m.entryBefore = std::string("\x00\x00\x00\x83", 4);
  m.entryAfter = std::string("\x00\x00\x80\x83", 4);
  return m;
}

std::string lineOf(const MarkRecord& mark) {
  std::string line;
  badmark::markLine(mark, line);
  return line;
}

std::string markLine(std::int64_t seq) { return lineOf(sampleMark(seq)); }

std::string undoLine(std::int64_t seq, std::int64_t index = 3) {
  UndoRecord u{RUN_ID, seq, "msgs\xff", index, 4, true};
  return badmark::undoLine(u, "t");
}

JournalContents parse(const std::vector<std::string>& lines,
                      bool lastEnded = true) {
  JournalParser parser;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    parser.line(lines[i], i + 1 < lines.size() || lastEnded);
  }
  return parser.finish();
}

TEST(JournalReaderTest, AMarkReadsBackAsWritten) {
  const JournalContents got =
      parse({journalLine(runJson(RUN_ID, "t", "/srv/bbs", {})), markLine(1)});
  ASSERT_EQ(got.marks.size(), 1u);
  EXPECT_TRUE(got.damage.empty());
  const MarkRecord m = got.recordOf(got.marks[0]);
  const MarkRecord want = sampleMark(1);
  EXPECT_EQ(got.marks[0].line, 2u);
  EXPECT_EQ(got.idOf(got.marks[0]), (MarkId{RUN_ID, 1}));
  EXPECT_EQ(m.base, want.base);
  EXPECT_EQ(m.host, want.host);
  EXPECT_EQ(m.indexHost, want.indexHost);
  EXPECT_EQ(m.index, 3);
  EXPECT_EQ(m.record, 4);
  EXPECT_EQ(m.message, -7);
  EXPECT_EQ(m.name, want.name);
  EXPECT_EQ(m.field, "B");
  EXPECT_EQ(m.fieldA, want.fieldA);
  EXPECT_EQ(m.fieldB, want.fieldB);
  EXPECT_EQ(m.statusAfter, 226);
  EXPECT_EQ(m.entryBefore, want.entryBefore);
  EXPECT_EQ(m.entryAfter, want.entryAfter);
  // The name as a CP437 screen shows it, beside its bytes.
  const auto json = nlohmann::json::parse(markLine(1));
  EXPECT_EQ(json["name"], "J\u00c4RG");
  EXPECT_EQ(json["name_hex"], "4a8e5247");
}

// The bytes of each record as the journal has always held them: keys in
// their order, texts escaped, bytes that are not UTF-8 replaced.
TEST(JournalReaderTest, RecordsKeepTheirBytes) {
  MarkRecord m;
  m.run = RUN_ID;
  m.seq = INT64_MAX;
  m.base = std::string("a\"b\\c\x01\x1f\x7f\t\n/\xc3\xa9\xff\xe2\x82", 17);
  m.host = "/srv/bbs/\"q\"\\msgs";
  m.indexHost = std::string("\xc0\xaf.ndx\x00z", 8);
  m.index = INT32_MAX;
  m.record = INT32_MIN;
  m.message = -7;
  m.name = std::string("J\x8e\"\\\x01\x7f\xff", 7);
  m.pattern = true;
  m.field = "A";
  m.fieldA = std::string("\x00\"\\ROLL\x80\xfe", 10) + std::string(15, ' ');
  m.fieldB = std::string(25, ' ');
  m.statusBefore = 255;
  m.statusAfter = 0;
  m.entryBefore = std::string("\x00\xff\x10\x83", 4);
  m.entryAfter = std::string("\x00\x00\x80\x83", 4);
  EXPECT_EQ(lineOf(m),
            "{\"v\":2,\"type\":\"mark\",\"run\":\"00112233445566778899aabbc"
            "cddeeff\",\"seq\":9223372036854775807,\"base\":\"a\\\"b\\\\c\\"
            "u0001\\u001f\x7f\\t\\n/\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\\u0000"
            "\",\"base_hex\":\"6122625c63011f7f090a2fc3a9ffe28200\",\"host"
            "\":\"/srv/bbs/\\\"q\\\"\\\\msgs\",\"host_hex\":\"2f7372762f626"
            "2732f2271225c6d736773\",\"index_host\":\"\xef\xbf\xbd\xef\xbf"
            "\xbd.ndx\\u0000z\",\"index_host_hex\":\"c0af2e6e6478007a\",\"i"
            "ndex\":2147483647,\"record\":-2147483648,\"message\":-7,\"name"
            "\":\"J\xc3\x84\\\"\\\\\xe2\x98\xba\xe2\x8c\x82\xc2\xa0\",\"nam"
            "e_hex\":\"4a8e225c017fff\",\"pattern\":true,\"field\":\"A\",\""
            "field_a\":\" \\\"\\\\ROLL\xc3\x87\xe2\x96\xa0                "
            "\",\"field_a_hex\":\"00225c524f4c4c80fe00202020202020202020202"
            "020202020\",\"field_b\":\"                         \",\"field_"
            "b_hex\":\"20202020202020202020202020202020202020202020202020\""
            ",\"status_before\":255,\"status_after\":0,\"entry_before\":\"0"
            "0ff1083\",\"entry_after\":\"00008083\"}");
  const UndoRecord u{RUN_ID, 1, "b\"\xff", 1, 2, false};
  EXPECT_EQ(badmark::undoLine(u, "2026-01-02T03:04:05Z"),
            "{\"v\":2,\"type\":\"undo\",\"time\":\"2026-01-02T03:04:05Z\","
            "\"run\":\"00112233445566778899aabbccddeeff\",\"seq\":1,\"base"
            "\":\"b\\\"\xef\xbf\xbd\",\"base_hex\":\"6222ff\",\"index\":1,"
            "\"record\":2,\"restored\":false}");
}

TEST(JournalReaderTest, CutLinesAreKnownAndDamageIsReported) {
  const std::string run = journalLine(runJson(RUN_ID, "t", "/", {}));
  const std::string cut = journalLine(cutJson("t"));
  std::string badIndex = markLine(2);
  badIndex.replace(badIndex.find("\"index\":3"), 9, "\"index\":0");
  // A whole record with one byte changed: begun as a record, but wrong
  // before its end, so no torn append kept it.
  std::string changed = markLine(2);
  changed[changed.find("\"status_before\"")] = 'Z';
  // A whole record whose last closing quote was changed: its last string
  // never closes, as a torn write's might, but holds what no hex value can.
  std::string unclosed = markLine(2);
  unclosed[unclosed.size() - 2] = '}';
  // A record torn in its last value, and one torn after a hex value our
  // writer could not have written.
  const std::string markTorn = markLine(2);
  const std::string tornInHex = markTorn.substr(0, markTorn.size() - 4);
  std::string badHexTorn = tornInHex;
  badHexTorn[badHexTorn.find("\"entry_before\":\"") + 16] = '}';
  // Two marks run together, a line end and the braces between them lost:
  // every key twice.
  const std::string runTogether =
      markLine(1).substr(0, markLine(1).size() - 1) + "," +
      markLine(2).substr(1);
  // What a power cut leaves where the file system zeroed a tail.
  const std::string zeroed(9, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool lastEnded;
    std::size_t marks;
    std::vector<std::size_t> damage;  // lines
  };
  const Case cases[] = {
      {"the last line without its end",
       {run, markLine(1), "{\"v\":2,\"ty"},
       false,
       1,
       {}},
      {"a whole record with a byte changed, last and without its end",
       {run, markLine(1), changed},
       false,
       1,
       {3}},
      {"a record with a field out of range, last and without its end",
       {run, markLine(1), badIndex},
       false,
       1,
       {3}},
      {"a last string that never closes for a quote changed",
       {run, markLine(1), unclosed},
       true,
       1,
       {3}},
      {"a record torn in a hex value",
       {run, markLine(1), tornInHex},
       true,
       1,
       {}},
      {"a record torn after a hex value no writer wrote",
       {run, markLine(1), badHexTorn},
       false,
       1,
       {3}},
      {"a last line of NULs", {run, markLine(1), zeroed}, false, 1, {}},
      {"a record's start, then NULs",
       {run, markLine(1), "{\"v\":2,\"ty" + zeroed},
       false,
       1,
       {}},
      // The JSON library ends its text at a NUL.
      {"a whole record whose line end was zeroed is a record",
       {run, markLine(1), markLine(2) + zeroed},
       false,
       2,
       {}},
      {"NULs after a line that no append began",
       {run, markLine(1), "not" + zeroed},
       false,
       1,
       {3}},
      {"a whole record without its end is a record",
       {run, markLine(1), markLine(2)},
       false,
       2,
       {}},
      {"a cut line's end kept and the cut record after it cut",
       {run, markLine(1), "{\"v\":2,\"ty", "{\"v\":2,\"type\":\"cu", cut,
        markLine(2)},
       true,
       2,
       {}},
      {"a broken line before a line cut short",
       {run, "{\"v\":2,\"ty", markLine(1), "{\"v\":2,\"ty", cut},
       true,
       1,
       {2}},
      {"a byte order mark before the first record",
       {"\xEF\xBB\xBF" + run, markLine(1)},
       true,
       1,
       {}},
      {"a line declared cut",
       {"{\"v\":2,\"ty", cut, run, markLine(1)},
       true,
       1,
       {}},
      {"a record declared cut",
       {run, markLine(1), cut, markLine(2)},
       true,
       1,
       {}},
      // As an earlier writer sealed a damaged last line, or runs a line
      // into the next through a NUL.
      {"a broken line declared cut",
       {run, markLine(1), changed, cut, "not", "{\"v\":2,\"ty", cut},
       true,
       1,
       {3, 5}},
      {"a NUL that runs two records together",
       {run, markLine(1) + std::string(1, '\0') + markLine(2), markLine(3)},
       true,
       1,
       {2}},
      {"a broken line in the middle",
       {run, "{\"v\":2,\"ty", markLine(1)},
       true,
       1,
       {2}},
      {"a cut line whose line end alone was kept, last",
       {run, markLine(1), "{\"v\":2,\"ty"},
       true,
       1,
       {}},
      // Any other record after it could not have followed a torn append.
      {"a cut line whose line end alone was kept, then a run or a mark",
       {run, markLine(1), "{\"v\":2,\"ty", run, markLine(2), "{\"v\":2,\"ty",
        markLine(3)},
       true,
       3,
       {6}},
      {"a broken line before a run, or before a cut line and a run",
       {run, markLine(1), "not a record", run, "not", "{\"v\":2,\"ty", run},
       true,
       1,
       {3, 5}},
      {"a whole record with a byte changed, last or before a run",
       {run, markLine(1), changed, run, changed},
       true,
       1,
       {3, 5}},
      {"the last line ended but no record",
       {run, markLine(1), "not a record"},
       true,
       1,
       {3}},
      {"a field out of range", {run, badIndex, markLine(1)}, true, 1, {2}},
      {"a record of another version",
       {run, "{\"v\":3,\"type\":\"mark\"}"},
       true,
       0,
       {2}},
      {"a mark repeated", {run, markLine(1), markLine(1)}, true, 1, {3}},
      {"two marks run together", {run, runTogether, run}, true, 0, {2}},
      {"an undo of a mark not in the journal",
       {run, undoLine(9)},
       true,
       0,
       {2}},
      {"an undo that does not match its mark",
       {run, markLine(1), undoLine(1, 4)},
       true,
       1,
       {3}},
      {"not JSON at all", {std::string("\x00\xff", 2), run}, true, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalContents got = parse(c.lines, c.lastEnded);
    EXPECT_EQ(got.marks.size(), c.marks);
    std::vector<std::size_t> damage;
    for (const JournalDamage& d : got.damage) damage.push_back(d.line);
    EXPECT_EQ(damage, c.damage);
  }
}

// A file of nothing but damage is counted, not held line by line.
TEST(JournalReaderTest, DamageReportsAreBounded) {
  const JournalContents got = parse(std::vector<std::string>(150, ""));
  ASSERT_EQ(got.damage.size(), DAMAGE_REPORTED);
  EXPECT_EQ(got.damage.back().line, DAMAGE_REPORTED);
  EXPECT_EQ(got.moreDamage, 150 - DAMAGE_REPORTED);
}

TEST(JournalReaderTest, UndoRecordsTakeBackTheirMarks) {
  const JournalContents got =
      parse({markLine(1), markLine(2), undoLine(2), undoLine(1)});
  EXPECT_TRUE(got.damage.empty());
  EXPECT_EQ(got.undoneIds(), (std::set<MarkId>{{RUN_ID, 1}, {RUN_ID, 2}}));
}

// A run numbers its marks in order, but any order and any number is read:
// a mark repeats only the one of its id, and an undo finds it wherever.
TEST(JournalReaderTest, MarksOutOfOrderAreFoundByTheirIds) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::size_t> damage;  // lines
    std::set<MarkId> undone;
  };
  // A mark far ahead, then the run's others grown past it, then it again.
  std::vector<std::string> grownOver = {markLine(200)};
  for (std::int64_t seq = 1; seq <= 210; ++seq) {
    if (seq != 200) grownOver.push_back(markLine(seq));
  }
  grownOver.push_back(markLine(200));
  grownOver.push_back(undoLine(200));
  const Case cases[] = {
      {"in order", {markLine(1), markLine(2), undoLine(1)}, {}, {{RUN_ID, 1}}},
      {"a mark far ahead that the others grow past",
       grownOver,
       {211},
       {{RUN_ID, 200}}},
      {"one ahead, then the one skipped",
       {markLine(1), markLine(3), markLine(2), undoLine(3), undoLine(2)},
       {},
       {{RUN_ID, 2}, {RUN_ID, 3}}},
      {"one ahead repeated after the gap is filled",
       {markLine(1), markLine(3), markLine(2), markLine(3), markLine(4)},
       {4},
       {}},
      {"a few numbers skipped, one filled in later",
       {markLine(2), markLine(5), undoLine(5), markLine(4), markLine(2),
        undoLine(4)},
       {5},
       {{RUN_ID, 4}, {RUN_ID, 5}}},
      {"numbers spaced out",
       {markLine(10), markLine(70), markLine(130), markLine(70), undoLine(130),
        undoLine(10)},
       {4},
       {{RUN_ID, 10}, {RUN_ID, 130}}},
      {"numbers far from the run's count",
       {markLine(INT64_MAX), markLine(1), markLine(INT64_MAX),
        undoLine(INT64_MAX)},
       {3},
       {{RUN_ID, INT64_MAX}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalContents got = parse(c.lines);
    std::vector<std::size_t> damage;
    for (const JournalDamage& d : got.damage) damage.push_back(d.line);
    EXPECT_EQ(damage, c.damage);
    EXPECT_EQ(got.undoneIds(), c.undone);
  }
}

// A not_made record settles its mark as never made; one that names no mark
// of the journal, or not the mark it names, is damage.
TEST(JournalReaderTest, NotMadeRecordsSettleTheirMarks) {
  const auto notMade = [](std::int64_t seq, std::int64_t index) {
    return badmark::notMadeLine({RUN_ID, seq, "msgs\xff", index, 4, false},
                                "t");
  };
  EXPECT_EQ(readRecord(notMade(1, 3)).kind, ReadRecord::Kind::NOT_MADE);
  const JournalContents got = parse(
      {markLine(1), markLine(2), notMade(2, 3), notMade(1, 9), notMade(5, 3)});
  ASSERT_EQ(got.damage.size(), 2u);
  EXPECT_EQ(got.damage[0].line, 4u);
  EXPECT_EQ(got.damage[1].line, 5u);
  EXPECT_EQ(got.notMadeIds(), (std::set<MarkId>{{RUN_ID, 2}}));
  EXPECT_TRUE(got.undoneIds().empty());
}

// An undo record is judged against the whole journal, wherever it stands,
// and a mark it takes back keeps what tells the message as its run found
// it.
TEST(JournalReaderTest, UndoRecordsAreJudgedWhereverTheyStand) {
  const JournalContents got =
      parse({undoLine(3), markLine(1), markLine(2), undoLine(2), undoLine(1, 9),
             undoLine(2), markLine(3)});
  ASSERT_EQ(got.damage.size(), 1u);
  EXPECT_EQ(got.damage[0].line, 5u);
  EXPECT_EQ(got.undoneIds(), (std::set<MarkId>{{RUN_ID, 2}, {RUN_ID, 3}}));
  ASSERT_EQ(got.marks.size(), 3u);
  EXPECT_EQ(got.recordOf(got.marks[0]), sampleMark(1));
  const MarkRecord kept = got.recordOf(got.marks[1]);
  const MarkRecord whole = sampleMark(2);
  EXPECT_EQ(
      std::tie(kept.base, kept.host, kept.indexHost, kept.index, kept.record,
               kept.name, kept.statusBefore, kept.entryBefore),
      std::tie(whole.base, whole.host, whole.indexHost, whole.index,
               whole.record, whole.name, whole.statusBefore,
               whole.entryBefore));
}

// Journals written before run ids name a mark by its line.
TEST(JournalReaderTest, VersionOneJournalsStillRead) {
  const std::string mark =
      R"({"v":1,"type":"mark","base":"msgs","base_hex":"6d736773",)"
      R"("host":"/m","host_hex":"2f6d","index_host":"/m.ndx",)"
      R"("index_host_hex":"2f6d2e6e6478","index":1,"record":2,"message":7,)"
      R"("name":"X","name_hex":"58","field":"A","field_a":"",)"
      R"("field_a_hex":"58202020202020202020202020202020202020202020202020",)"
      R"("field_b":"",)"
      R"("field_b_hex":"20202020202020202020202020202020202020202020202020",)"
      R"("status_before":0,"status_after":226,"entry_before":"00000082",)"
      R"("entry_after":"00008082"})";
  const std::string undo =
      R"({"v":1,"type":"undo","time":"t","mark_line":2,"host":"/m",)"
      R"("index":1,"record":2,"restored":true})";
  const JournalContents got = parse(
      {R"({"v":1,"type":"run","time":"t","version":"1","cwd":"/","args":[]})",
       mark, mark, undo});
  EXPECT_TRUE(got.damage.empty());
  ASSERT_EQ(got.marks.size(), 2u);
  EXPECT_EQ(got.idOf(got.marks[0]), (MarkId{"", 2}));
  EXPECT_EQ(got.undoneIds(), std::set<MarkId>{(MarkId{"", 2})});
}

}  // namespace
}  // namespace badmark
