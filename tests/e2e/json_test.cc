// --json with a run or a dry run, seen from outside: the objects a script
// reads, against the journal of the same run and against each other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/lock_holder.h"
#endif

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

// A message whose two fields both match (two marks), one matched by a
// pattern, a name beyond ASCII, and one that matches nothing; NITS has a
// line that is warned about.
void writeSpamBoard(const std::string& dir) {
  sample::writeBoard(dir, "SPAMMER\r\nJ\x8ERG\r\nSPAMBOT*\r\njohn doe\r\n",
                     sample::makeBase(4, {{1, "SPAMMER", "SPAMMER", 0},
                                          {2, "JONES", "SPAMBOT7", 0},
                                          {3, "ALL", "J\x8ERG", 0},
                                          {4, "SYSOP", "JONES", 0}}));
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines whose object has "type" `type`.
std::vector<std::string> ofType(const std::string& text, const char* type) {
  std::vector<std::string> out;
  for (const std::string& line : linesOf(text)) {
    if (nlohmann::json::parse(line).value("type", "") == type) {
      out.push_back(line);
    }
  }
  return out;
}

// Each mark's object is its journal record, byte for byte, so that a
// script can join the two by run and seq, or read either.
TEST(JsonTest, MarksAreTheJournalsRecords) {
  TempDir dir;
  writeSpamBoard(dir.path());
  const ProgramRun run =
      runProgram(dir.path(), {"--json", "--patterns", "--journal", "j"});
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  const std::string journal = readFile(dir / "j");
  const std::vector<std::string> marks = ofType(run.output, "mark");
  ASSERT_EQ(marks.size(), 4u) << run.output;
  EXPECT_EQ(marks, ofType(journal, "mark"));
  const auto runRecord = nlohmann::json::parse(ofType(journal, "run").at(0));
  EXPECT_EQ(nlohmann::json::parse(marks[0])["run"], runRecord["id"]);
  EXPECT_EQ(nlohmann::json::parse(marks[3])["name"], "J\u00C4RG");

  // Every line is an object: the warning once, as soon as NITS is read,
  // then the base's, with its header, before its marks.
  const std::vector<std::string> lines = linesOf(run.output);
  ASSERT_EQ(lines.size(), 6u) << run.output;
  const auto base = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(base["type"], "base");
  EXPECT_EQ(base["line"], 1);
  EXPECT_EQ(base["base"], "msgs");
  // Its paths are the journal's, in the host's own form.
  const auto firstMark = nlohmann::json::parse(marks[0]);
  EXPECT_EQ(base["host"], firstMark["host"]);
  EXPECT_EQ(base["index_host"], firstMark["index_host"]);
  EXPECT_EQ(base["header"], nlohmann::json::parse(R"({"highMsg":4,"loMsg":1,
      "activeMsg":4,"ttlCallrs":42})"));
  const auto warning = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(warning["type"], "warning");
  EXPECT_TRUE(warning["text"].get<std::string>().starts_with(
      "NITS line 4: \"john doe\" holds lower-case letters"));
  // Standard error keeps its lines for a person.
  EXPECT_NE(run.errors.find("badmark: NITS line 4:"), std::string::npos);
}

// A dry run prints the objects that the run after it prints, and writes
// nothing.
TEST(JsonTest, DryRunPrintsWhatTheRunPrints) {
  TempDir dir;
  writeSpamBoard(dir.path());
  const std::string before =
      readFile(dir / "msgs") + readFile(dir / "msgs.ndx");
  const ProgramRun planned =
      runProgram(dir.path(), {"--json", "--patterns", "--dry-run"});
  ASSERT_EQ(planned.exitStatus, 0) << planned.errors;
  EXPECT_EQ(readFile(dir / "msgs") + readFile(dir / "msgs.ndx"), before);
  const ProgramRun made = runProgram(dir.path(), {"--json", "--patterns"});
  ASSERT_EQ(made.exitStatus, 0) << made.errors;
  EXPECT_NE(readFile(dir / "msgs"), before.substr(0, 5 * 128));
  EXPECT_EQ(planned.output, made.output);
  const std::vector<std::string> marks = ofType(planned.output, "mark");
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_FALSE(nlohmann::json::parse(marks[0]).contains("run"));
}

// The ends of a run stay JSON Lines, the warnings before them: a missing base
// and a run error are the objects a check gives them, a base --keep-going
// passes over as locked an object of the same form, and --quiet changes only
// standard error.
TEST(JsonTest, EndsAreObjectsToo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool overflow;  // an index entry past the marks that no number holds
    int status;
    std::vector<std::string> types;  // of the lines in order; "" for none
    const char* last;                // a key of the last object
    bool locked = false;             // the base's index held by another
  };
  const Case cases[] = {
      {"a missing base",
       {"--json", "--quiet"},
       false,
       1,
       {"warning", ""},
       "missing"},
      {"a run error",
       {"--json"},
       true,
       6,
       {"warning", "base", "mark", "mark", ""},
       "error"},
#ifndef _WIN32
      {"a locked base passed over",
       {"--json", "--keep-going"},
       false,
       70,
       {"warning", ""},
       "locked",
       true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeSpamBoard(dir.path());
    if (c.overflow) {
      std::string index = readFile(dir / "msgs.ndx");
      index.replace(4, 4, std::string("\0\0\0\xA0", 4));  // 2^31
      writeFile(dir / "msgs.ndx", index);
    } else if (!c.locked) {
      writeFile(dir / "MSGBASES", "none\r\nmsgs\r\n");
    }
#ifndef _WIN32
    std::optional<testing::LockHolder> holder;
    if (c.locked) {
      holder.emplace(dir / "msgs.ndx", testing::LockKind::OFD_WRITE);
      ASSERT_TRUE(holder->held());
    }
#endif
    const ProgramRun run = runProgram(dir.path(), c.args);
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    const std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), c.types.size()) << run.output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(nlohmann::json::parse(lines[i]).value("type", ""), c.types[i])
          << lines[i];
    }
    EXPECT_TRUE(nlohmann::json::parse(lines.back()).contains(c.last));
    if (c.locked) {
      EXPECT_EQ(
          lines.back(),
          R"({"line":1,"base":"msgs","base_hex":"6d736773",)"
          R"("file":"msgs.ndx","file_hex":"6d7367732e6e6478","locked":true})");
    }
    EXPECT_EQ(run.errors.find("badmark: NITS line 4"),
              c.args.back() == "--quiet" ? std::string::npos : 0u);
  }
}

}  // namespace
}  // namespace badmark
