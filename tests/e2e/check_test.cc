// The read-only check, seen from outside: what it reports of a base, its
// exit status, and that it leaves every byte of the board as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using sample::Base;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

// The status of a check that reached its end and found at least one problem. A missing file ends
// the check with 1 instead, and a run error with its own number.
constexpr int EXIT_PROBLEM = 4;

// Three messages, numbered 1 to 3 in records 2 to 4, High Msg 3.
Base cleanBase() {
  // Message n lies in record n + 1, because record 1 is the base header. The tests below lean on
  // this: index entry 3 stands for message 2, and record 3 starts at byte 2 * 128.
  return sample::makeBase(
      3, {{1, "SMITH", "ALL", 0}, {2, "JONES", "SMITH", 0}, {3, "ALL", "", 0}});
}

// The set is sorted, so two listings of an unchanged directory compare equal whatever order the
// file system returns, and a second walk over the same set meets the names in the same order.
std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// Takes the report of exactly one base: the parser throws on a second JSON line, though it accepts
// the closing newline. A report without the "problems" key also throws, so it cannot pass for an
// empty list.
std::vector<std::string> problemsOf(const std::string& jsonLine) {
  return nlohmann::json::parse(jsonLine)["problems"]
      .get<std::vector<std::string>>();
}

// Overwrites bytes in place. The file keeps its length as long as at + bytes.size() stays within
// it; a patch running over the end would make the file longer and bring in a cut record as a
// further fault.
void patch(const std::string& path, std::size_t at, const std::string& bytes) {
  std::string all = readFile(path);
  all.replace(at, bytes.size(), bytes);
  writeFile(path, all);
}

void append(const std::string& path, const std::string& bytes) {
  writeFile(path, readFile(path) + bytes);
}

// Each fault on its own: it is the base's one problem, said in the text,
// named in the JSON, and the check ends with status 4.
TEST(CheckTest, EachProblemIsReportedAndSetsTheStatus) {
  // One more than the largest signed 32-bit number, 2147483647. The length is given because the
  // bytes begin with NUL, where a plain C string would end.
  const std::string OVERFLOW = std::string("\0\0\0\xA0", 4);  // 2^31
  struct Case {
    const char* name;
    Base base;
    std::function<void(const TempDir&)> spoil;
    const char* problem;  // the JSON key
    const char* text;     // in the "problem:" line
  };
  // Swaps the index and keeps the messages and High Msg 3. With {4, 2, 3} the first entry names
  // record 4, which holds message 3, the High Msg message, so messages 1 and 2 come after it and
  // are unreached.
  auto withIndex = [](std::vector<std::int32_t> index) {
    Base b = cleanBase();
    b.index = std::move(index);
    return b;
  };
  // Message 2, in record 3, gets the killed status while its index entry stays positive, so the
  // index still counts it as live.
  Base killed = cleanBase();
  killed.messages[1].statusFlag = 226;
  // The messages become 1, 4 and 3 under High Msg 2. Were a message 2 still there, those after it
  // in the index would be unreached as well, and the case would show two problems.
  Base stale = cleanBase();  // no message numbered 2, the highest above
  stale.highMsg = 2;
  stale.messages[1].number = 4;
  // The patch offsets follow the file layout: byte 8 lies in the header record, 2 * 128 + 1 is the
  // number field of record 3, and byte 4 of the index starts its second entry. The cut cases
  // append less than a whole record or entry, 100 bytes of 128 and 2 of 4, so the counts of whole
  // ones stay as they were.
  const std::vector<Case> cases = {
      {"message file cut short", cleanBase(),
       [](const TempDir& d) { append(d / "msgs", std::string(100, 'x')); },
       "messageFileCut",
       "the message file's last record is cut short (100 bytes of 128)"},
      {"index cut short", cleanBase(),
       [](const TempDir& d) { append(d / "msgs.ndx", std::string(2, '\0')); },
       "indexCut", "the index's last entry is cut short (2 bytes of 4)"},
      {"header figure beyond a whole number", cleanBase(),
       [&](const TempDir& d) { patch(d / "msgs", 8, OVERFLOW); }, "undecodable",
       "at the first: the header's Active Msg"},
      {"index entry beyond a whole number", cleanBase(),
       [&](const TempDir& d) { patch(d / "msgs.ndx", 4, OVERFLOW); },
       "undecodable", "at the first: index entry 2"},
      {"message number beyond a whole number", cleanBase(),
       [&](const TempDir& d) { patch(d / "msgs", 2 * 128 + 1, OVERFLOW); },
       "undecodable", "at the first: message record 3 (index entry 2)"},
      {"High Msg below the highest message", stale, nullptr,
       "highestAboveHighMsg", "live message 4 is numbered above High Msg 2"},
      {"messages after the High Msg message", withIndex({4, 2, 3}), nullptr,
       "unreached",
       "2 live messages come after the High Msg message in the index, so a "
       "run never reaches them: messages 1, 2"},
      {"an entry naming the header", withIndex({2, 1, 3, 4}), nullptr,
       "recordOne",
       "1 index entry names record 1, the base header, which a run skips: "
       "entry 2"},
      {"an entry past the end", withIndex({2, 3, 99, 4}), nullptr, "pastEnd",
       "1 index entry names a record past the end of the message file: entry "
       "3"},
      {"two entries naming one record", withIndex({2, 3, 3, 4}), nullptr,
       "duplicates",
       "1 index entry names a record that an earlier entry names: entry 3"},
      {"a live message already flagged killed", killed, nullptr, "killedFlag",
       "1 live message already carries the killed status 226 (a mark half "
       "made?): message 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(dir.path(), "SMITH\r\n", c.base);
    // A case made by its index or messages alone has no function here. The others damage the files
    // after the board is written, since the sample writer produces whole records and valid
    // numbers.
    if (c.spoil) c.spoil(dir);

    const ProgramRun text = runProgram(dir.path(), {"--check"});
    EXPECT_EQ(text.exitStatus, EXIT_PROBLEM);
    EXPECT_NE(text.output.find("  problem: "), std::string::npos);
    EXPECT_NE(text.output.find(c.text), std::string::npos) << text.output;
    // The newline before the count pins it to a line of its own, so "11 problems" or a second
    // fault found by accident fails the case.
    EXPECT_NE(text.output.find("\n  1 problem\n"), std::string::npos)
        << text.output;

    const ProgramRun json = runProgram(dir.path(), {"--check", "--json"});
    EXPECT_EQ(json.exitStatus, EXIT_PROBLEM);
    // Compares the whole list, not just membership: a fault that also sets off another check is a
    // failure here.
    EXPECT_EQ(problemsOf(json.output), std::vector<std::string>{c.problem});
  }
}

TEST(CheckTest, ACleanBaseHasNoProblemAndShowsWhatARunWouldMark) {
  TempDir dir;
  // SMITH is in messages 1 and 2, ALL in messages 1 and 3. As SMITH is listed twice, the marks are
  // 2 * 2 + 2 = 6, while the messages they fall on are 3, message 1 counting once.
  sample::writeBoard(dir.path(), "SMITH\r\nALL\r\nSMITH\r\n", cleanBase());
  const ProgramRun run = runProgram(dir.path(), {"--check"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output,
            "MSGBASES line 1 \"msgs\": msgs\n"
            "  message file: 4 records of 128 bytes\n"
            "  index: 3 entries of 4 bytes\n"
            "  header: High Msg 3, Lo Msg 1, Active Msg 3, Ttl Callrs 42\n"
            "  index entries: 3 live, 0 deleted, 0 zero, 0 naming record 1, "
            "0 past the end, 0 repeated\n"
            "  live entries 3, Active Msg 3\n"
            "  highest live message 3, High Msg 3\n"
            "  a run would mark 3 messages (6 marks)\n"
            "  NITS line 1 \"SMITH\" would mark 2 messages, each 2 times (it "
            "is listed 2 times)\n"
            "  NITS line 2 \"ALL\" would mark 2 messages\n"
            "  no problems\n");

  const ProgramRun json = runProgram(dir.path(), {"--check", "--json"});
  EXPECT_EQ(json.exitStatus, 0);
  const auto report = nlohmann::json::parse(json.output);
  EXPECT_EQ(report["line"], 1);
  EXPECT_EQ(report["base"], "msgs");
  EXPECT_EQ(report["entries"]["live"], 3);
  EXPECT_EQ(report["wouldMark"]["messages"], 3);
  EXPECT_EQ(report["wouldMark"]["marks"], 6);
  EXPECT_EQ(report["wouldMark"]["names"][0]["listings"], 2);
  EXPECT_TRUE(report["problems"].empty());
}

// Notes are facts a run lives with: Active Msg left behind by earlier
// marks, and a High Msg message marked long ago.
TEST(CheckTest, WhatMarkingLeavesBehindIsANoteNotAProblem) {
  TempDir dir;
  Base b = cleanBase();
  // The negative entry marks record 4, message 3, as deleted. That leaves 2 live entries against
  // an Active Msg of 3, and no live message numbered High Msg 3, which gives one note for each.
  b.index = {2, 3, -4};
  sample::writeBoard(dir.path(), "SMITH\r\n", b);
  const ProgramRun run = runProgram(dir.path(), {"--check"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("  note: the live entries are not Active Msg"),
            std::string::npos);
  EXPECT_NE(run.output.find("  note: no live message is numbered High Msg"),
            std::string::npos);
  EXPECT_EQ(run.output.find("problem:"), std::string::npos);
}

// A message counts once for a line, under the form of its first field
// that misses it.
TEST(CheckTest, NearMissesAreAdviceWithTheStoredForms) {
  TempDir dir;
  // For "John Doe", messages 1 and 3 count under "JOHN DOE", and message 2 under "john doe"
  // because that field comes first, although its second field holds the other form. The listed
  // "SMITH " differs from the stored name by its trailing space alone.
  const Base b = sample::makeBase(4, {{1, "JOHN DOE", "ALL", 0},
                                      {2, "john doe", "JOHN DOE", 0},
                                      {3, "JOHN DOE", "", 0},
                                      {4, "SMITH", "smith", 0}});
  sample::writeBoard(dir.path(), "John Doe\r\nSMITH \r\nSMITH\r\nMARY\r\n", b);
  const ProgramRun run = runProgram(dir.path(), {"--check"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string want =
      "  advice: NITS line 1 \"John Doe\" would match 2 messages stored as "
      "\"JOHN DOE\"\n"
      "  advice: NITS line 1 \"John Doe\" would match 1 message stored as "
      "\"john doe\"\n"
      "  advice: NITS line 2 \"SMITH \" would match 1 message stored as "
      "\"SMITH\"\n";
  EXPECT_NE(run.output.find(want), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  NITS line 3 \"SMITH\" would mark 1 message\n"),
            std::string::npos);
  // A listed name that marks nothing and comes near nothing gets no line at all, so MARY must not
  // appear anywhere.
  EXPECT_EQ(run.output.find("MARY"), std::string::npos);

  const ProgramRun json = runProgram(dir.path(), {"--check", "--json"});
  const auto misses = nlohmann::json::parse(json.output)["nearMisses"];
  ASSERT_EQ(misses.size(), 3u);
  EXPECT_EQ(misses[1]["listed"], "John Doe");
  EXPECT_EQ(misses[1]["stored"], "john doe");
  EXPECT_EQ(misses[1]["messages"], 1);
}

// A name is given as the journal gives it, its CP437 characters and its
// bytes in hex, so that a script can join the check's report to the journal.
TEST(CheckTest, JsonGivesNamesAsTheJournalDoes) {
  TempDir dir;
  sample::writeBoard(dir.path(), "J\x8ERG\r\n",
                     sample::makeBase(1, {{1, "J\x8ERG", "ALL", 0}}));
  const ProgramRun run = runProgram(dir.path(), {"--check", "--json"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const auto names = nlohmann::json::parse(run.output)["wouldMark"]["names"];
  ASSERT_EQ(names.size(), 1u);
  // Byte 8E is the letter U+00C4 in CP437. The readable name is given in Unicode, while the hex
  // form keeps the stored bytes, 4a 8e 52 47.
  EXPECT_EQ(names[0]["name"], "J\u00C4RG");
  EXPECT_EQ(names[0]["name_hex"], "4a8e5247");

  // The real run has to come after the check, because it marks the message and the check would
  // then no longer find it to be marked.
  ASSERT_EQ(runProgram(dir.path(), {"--journal", "j"}).exitStatus, 0);
  const std::string journal = readFile(dir / "j");
  // Drops the journal's first line. What is left must be a single record, since the parser skips
  // the leading newline but throws on a second object.
  const auto mark = nlohmann::json::parse(journal.substr(journal.find('\n')));
  EXPECT_EQ(mark["name"], names[0]["name"]);
  EXPECT_EQ(mark["name_hex"], names[0]["name_hex"]);
}

// Every file of the board stays byte for byte, and nothing is created,
// whatever the check finds.
TEST(CheckTest, LeavesEveryByteAndCreatesNothing) {
  TempDir dir;
  Base b = cleanBase();
  // Brings together a repeated entry, one past the end, a zero and a deleted one; with the killed
  // flag and the 3 stray bytes added below, the check goes through many of its findings in one
  // pass.
  b.index = {2, 3, 3, 99, 4, 0, -2};
  b.messages[0].statusFlag = 226;
  sample::writeBoard(dir.path(), "SMITH\r\njones\r\n", b);
  append(dir / "msgs", "cut");
  // Taken after the last change to the board, so that any later difference comes from the check
  // itself.
  const std::set<std::string> before = entriesOf(dir.path());
  std::vector<std::string> bytes;
  for (const std::string& name : before) {
    if (name != "." && name != "..") bytes.push_back(readFile(dir / name));
  }
  for (const auto& args : {std::vector<std::string>{"--check"},
                           std::vector<std::string>{"--check", "--json"}}) {
    EXPECT_EQ(runProgram(dir.path(), args).exitStatus, EXIT_PROBLEM);
    EXPECT_EQ(entriesOf(dir.path()), before);
    // Both walks go through the same sorted set and skip the same names, so i stays paired with
    // the file whose bytes were saved.
    std::size_t i = 0;
    for (const std::string& name : before) {
      if (name == "." || name == "..") continue;
      EXPECT_EQ(readFile(dir / name), bytes[i++]) << name;
    }
  }
}

TEST(CheckTest, AMissingBaseEndsTheCheckAsItEndsARun) {
  TempDir dir;
  sample::writeBoard(dir.path(), "SMITH\r\n", cleanBase());
  writeFile(dir / "MSGBASES", "msgs\r\ngone\r\n");
  const ProgramRun run = runProgram(dir.path(), {"--check"});
  EXPECT_EQ(run.exitStatus, 1);
  // The report of the first base is finished before the missing one is met, so a base listed ahead
  // of it is still reported in full.
  EXPECT_NE(run.output.find("  no problems\nGONE file missing!"),
            std::string::npos)
      << run.output;
}

// A script reading the JSON form gets nothing but JSON Lines.
TEST(CheckTest, AMissingFileInTheJsonFormIsAnObjectToo) {
  TempDir dir;
  sample::writeBoard(dir.path(), "SMITH\r\n", cleanBase());
  writeFile(dir / "MSGBASES", "msgs\r\ngone\r\n");
  ProgramRun run = runProgram(dir.path(), {"--check", "--json"});
  EXPECT_EQ(run.exitStatus, 1);
  // Starts the search before the closing newline, at size - 2, and so finds the newline that ends
  // the line before the last. Searching from the very end would give an empty last line.
  const std::size_t last = run.output.rfind('\n', run.output.size() - 2);
  ASSERT_NE(last, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(last + 1),
            "{\"line\":2,\"base\":\"gone\",\"base_hex\":\"676f6e65\","
            "\"file\":\"gone\",\"file_hex\":\"676f6e65\",\"missing\":true}\n");

  // A missing index is named by its base's line, and the file by itself.
  writeFile(dir / "MSGBASES", "msgs\r\nfar\r\n");
  // Only the message file is copied, so base "far" exists and its index "far.ndx" is the missing
  // file.
  writeFile(dir / "far", readFile(dir / "msgs"));
  run = runProgram(dir.path(), {"--check", "--json"});
  EXPECT_EQ(run.exitStatus, 1);
  const auto far = nlohmann::json::parse(
      run.output.substr(run.output.rfind('\n', run.output.size() - 2) + 1));
  EXPECT_EQ(far["base"], "far");
  EXPECT_EQ(far["file"], "far.ndx");

  std::filesystem::remove(dir / "NITS");
  run = runProgram(dir.path(), {"--check", "--json"});
  EXPECT_EQ(run.exitStatus, 1);
  // The whole output is this one object: without the name list the check ends before it reports on
  // any base, even though "msgs" is intact.
  EXPECT_EQ(run.output, "{\"list\":\"NITS\",\"missing\":true}\n");
}

#ifndef _WIN32
// A run error that ends the check ends the JSON form with one more object,
// never the report line: a script parses every line.
TEST(CheckTest, ARunErrorInTheJsonFormIsAnObjectToo) {
  TempDir dir;
  sample::writeBoard(dir.path(), "SMITH\r\n", cleanBase());
  writeFile(dir / "MSGBASES", "msgs\r\npipe\r\n");
  // The index is there, though empty, so that the check does not end with a missing file but goes
  // on to the fifo, which it cannot use as a message file.
  writeFile(dir / "pipe.ndx", "");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const ProgramRun json = runProgram(dir.path(), {"--check", "--json"});
  EXPECT_EQ(json.exitStatus, 68);
  std::vector<nlohmann::json> lines;
  // Splits the output into lines and parses them one by one. A last line without its newline fails
  // the assertion, and text that is not JSON makes the parser throw.
  for (std::size_t at = 0; at < json.output.size();) {
    const std::size_t end = json.output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << json.output;
    lines.push_back(nlohmann::json::parse(json.output.substr(at, end - at)));
    at = end + 1;
  }
  // The first object is the report on "msgs", the second the error. The error names the base and
  // its MSGBASES line, so a script can tell where the check stopped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], nlohmann::json::parse(
                          R"({"error":68,"text":"Device unavailable","line":2,)"
                          R"("base":"pipe","base_hex":"70697065"})"));

  // The text form keeps the report line.
  const ProgramRun text = runProgram(dir.path(), {"--check"});
  EXPECT_EQ(text.exitStatus, 68);
  EXPECT_NE(text.output.find("Device unavailable in module"),
            std::string::npos);
}
#endif

}  // namespace
}  // namespace badmark

namespace badmark {
namespace {

// What the check says a run would do is what a dry run does, on boards
// where the two once parted: the same walk decides both.
TEST(CheckTest, WhatARunWouldMarkIsWhatADryRunMarks) {
  struct Case {
    const char* name;
    Base base;
    std::function<void(const TempDir&)> spoil;
    int runStatus;
    int marks;     // "badmark:" lines of the dry run
    int messages;  // the summary's messages
    const char* problem;
  };
  // High Msg 9; message 1 in record 2 is SPAMMER's, message 9 in record 3.
  auto board = [](std::vector<std::int32_t> index) {
    return sample::makeBase(9,
                            {{1, "SPAMMER", "ALL", 0}, {9, "SYSOP", "ALL", 0}},
                            std::move(index));
  };
  // With {2, 2, 3} record 2 is marked through both entries, which makes 2 marks on 1 message. In
  // the second case 2^25 records of 128 bytes are already 2^32 bytes, and the entry stands first,
  // so the run stops before any mark. In the third, the patches hit the number and the status byte
  // of record 2, which starts at byte 128.
  const std::vector<Case> cases = {
      {"a record named by two entries", board({2, 2, 3}), nullptr, 0, 2, 1,
       "duplicates"},
      {"an entry beyond what a message file addresses, ahead of the marks",
       board({(1 << 25) + 4, 2, 3}), nullptr, 63, 0, 0, "beyondReach"},
      {"a message number that is not a whole number, flagged killed",
       board({2, 3}),
       [](const TempDir& d) {
         patch(d / "msgs", 128 + 1, "\xFF\xFF\xFF\xFF");
         patch(d / "msgs", 128 + 120, "\xE2");
       },
       6, 0, 0, "undecodable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(dir.path(), "SPAMMER\r\n", c.base);
    if (c.spoil) c.spoil(dir);

    const ProgramRun run = runProgram(dir.path(), {"--dry-run", "--summary"});
    EXPECT_EQ(run.exitStatus, c.runStatus);
    int lines = 0;
    for (std::size_t at = 0;
         (at = run.output.find("badmark:", at)) != std::string::npos; ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, c.marks) << run.output;
    // The commas on both sides keep the figures whole: "marks 2," cannot match inside "marks 20,".
    EXPECT_NE(run.errors.find(", messages " + std::to_string(c.messages) +
                              ", marks " + std::to_string(c.marks) + ","),
              std::string::npos)
        << run.errors;

    // Reads the same board after the dry run, so the comparison depends on the dry run having
    // changed nothing. The exit status is left out, as the problem list below says more.
    const ProgramRun check = runProgram(dir.path(), {"--check", "--json"});
    const auto report = nlohmann::json::parse(check.output);
    EXPECT_EQ(report["wouldMark"]["marks"], c.marks);
    EXPECT_EQ(report["wouldMark"]["messages"], c.messages);
    const auto problems = problemsOf(check.output);
    // Membership is enough here, unlike in the test of single faults, because one of these boards
    // may show further problems.
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem),
              problems.end());
    // A number that is not a whole number is never listed as one.
    for (const auto& number : report["killedFlag"]["first"]) {
      EXPECT_NE(number, 0);
    }
  }
}

// Over random small boards, the check's marks and messages are the dry
// run's, wherever the dry run stops.
TEST(CheckTest, OverRandomBoardsTheCheckCountsWhatTheDryRunDoes) {
  // The fixed seed makes a given build draw the same boards on every run, so the board number in
  // the trace is enough to find a failing one again.
  std::mt19937 random(23);
  // Gives 0 to n - 1, so n must be at least 1.
  auto pick = [&](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  const char* const NAMES[] = {"SPAMMER", "spammer", "ALL", "SYSOP"};
  for (int board = 0; board < 40; ++board) {
    SCOPED_TRACE("board " + std::to_string(board));
    std::vector<sample::Message> messages;
    const int count = 1 + pick(5);
    for (int m = 1; m <= count; ++m) {
      // Numbers are drawn from 1 to 7 with repeats allowed, names may differ in case alone, and
      // about one message in four already carries the killed status.
      messages.push_back({1 + pick(7), NAMES[pick(4)], NAMES[pick(4)],
                          static_cast<std::uint8_t>(pick(4) == 0 ? 226 : 0)});
    }
    std::vector<std::int32_t> index;
    for (int k = pick(7); k >= 0; --k) {
      const int kind = pick(10);
      // Out of ten draws, about one gives a deleted entry, one gives 0 or the header's record 1,
      // one points past the end, and seven name a real record. With 3 messages the real records
      // are 2 to 4 and the entries past the end 5 to 7.
      index.push_back(kind == 0   ? -(2 + pick(count))
                      : kind == 1 ? pick(2)
                      : kind == 2 ? 2 + count + pick(3)
                                  : 2 + pick(count));
    }
    TempDir dir;
    // About a third of the boards list SPAMMER twice, which drives marks and messages apart. High
    // Msg is drawn apart from the message numbers, so it may match no message, or one early in the
    // index.
    sample::writeBoard(
        dir.path(),
        pick(3) == 0 ? "SPAMMER\r\nSPAMMER\r\n" : "SPAMMER\r\nSYSOP\r\n",
        sample::makeBase(1 + pick(7), messages, index));

    // The exit status is not tested, because a random board may end the run early; the figures up
    // to that point are what must agree.
    const ProgramRun run = runProgram(dir.path(), {"--dry-run", "--summary"});
    std::size_t lines = 0;
    for (std::size_t at = 0;
         (at = run.output.find("badmark:", at)) != std::string::npos; ++at) {
      ++lines;
    }
    const ProgramRun check = runProgram(dir.path(), {"--check", "--json"});
    const auto report = nlohmann::json::parse(check.output);
    EXPECT_EQ(report["wouldMark"]["marks"], lines) << run.output;
    EXPECT_NE(run.errors.find(
                  ", messages " +
                  std::to_string(report["wouldMark"]["messages"].get<int>()) +
                  ", marks"),
              std::string::npos)
        << run.errors;
  }
}

}  // namespace
}  // namespace badmark
