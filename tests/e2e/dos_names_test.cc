// Names as a board beside a DOS emulator writes them, and the warnings for
// lists that can never match, seen from outside: the file probed is the
// file opened and marked, and warnings change nothing of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::TempDir;
using testing::writeFile;

// The run over a base holding one message from SPAMMER to ALL.
const std::string MARKED_RUN =
    "High Msg  : 1 \r\nLo Msg    : 1 \r\nActive Msg: 1 \r\nTtl Callrs: 7 \r\n"
    "badmark:ALL   SPAMMER        1 \r\n";

// The counters here are the ones that MARKED_RUN prints (1, 1, 1 and 7), and the single message is
// the one on its last line, so a change to either needs the same change in the other.
sample::Base spammerBase() {
  sample::Base b;
  b.highMsg = 1;
  b.loMsg = 1;
  b.activeMsg = 1;
  b.ttlCallrs = 7;
  b.messages = {{1, "SPAMMER", "ALL", 0}};
  return b;
}

// The two files of a marked spammerBase.
std::string markedMessages() {
  // Starts from the unmarked bytes and changes a single one, at offset 248 (128 + 120). The tests
  // compare whole files, so a run that altered any other byte would not count as having marked the
  // file.
  std::string bytes = sample::messageFileBytes(spammerBase());
  bytes[128 + 120] = '\xE2';
  return bytes;
}
// The length is passed because the bytes begin with zeros: built from the literal alone, the
// string would end at the first zero and be empty.
const std::string MARKED_INDEX("\x00\x00\x80\x82", 4);

// Writes one half of a base, so that a case can name the message file and its index in different
// letter case, or give one of them a twin. The path needs a directory part, which callers supply
// through `dir / f`.
void writeSpammerFile(const std::string& path, bool index) {
  // Directories that exist already are no error, so the second file of a pair can go into the same
  // place as the first.
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  writeFile(path, index ? sample::indexFileBytes(spammerBase())
                        : sample::messageFileBytes(spammerBase()));
}

// Takes a snapshot of the names below `dir`, directories included, relative to it. The iterator's
// order is unspecified; the set sorts the names so that two snapshots can be compared with ==.
// Contents are not looked at.
std::set<std::string> entriesUnder(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    out.insert(std::filesystem::relative(e.path(), dir).string());
  }
  return out;
}

// Each row lays out files on disk, runs the program once, and then checks three things: what it
// printed, that no entry appeared or vanished, and that exactly the named files carry the mark.
TEST(DosNamesTest, TheFileProbedIsTheFileOpenedAndMarked) {
  struct Case {
    const char* name;
    const char* nitsName;  // the list files' names on disk
    const char* msgbasesName;
    std::string msgbases;
    // Just the first "@" in an argument is replaced, so "c=@/dosc" becomes the board's directory
    // followed by "/dosc".
    std::vector<std::string> args;  // "@" stands for the board's directory
    std::vector<std::string> messageFiles;  // on disk, a spammerBase each
    std::vector<std::string> indexFiles;
    // Must be spelled exactly as in messageFiles, since the check compares the strings; a name not
    // in that list would make the row expect no marked file.
    std::string marked;  // the files that are marked; "" for none
    std::string markedIndex;
    std::string output;
    int exitStatus;
    std::string errors;
  };
  // The --drive row shows the whole mapping: C:\BBS\MSGS\MAIN with c=@/dosc has to reach
  // dosc/bbs/Msgs/main, so the drive letter and each part of the path match regardless of case.
  // The rooted rows differ in whether the working directory, which is the board itself, lies
  // inside the mapping: it does for c=@ and does not for c=@/dosc.
  const Case cases[] = {
      {"the name as written wins over a twin in another case",
       "NITS",
       "MSGBASES",
       "main\r\n",
       {},
       {"main", "MAIN"},
       {"main.ndx", "MAIN.NDX"},
       "main",
       "main.ndx",
       MARKED_RUN,
       0,
       ""},
      {"lower-case files for upper-case names",
       "nits",
       "msgbases",
       "MAIN\r\n",
       {},
       {"main"},
       {"main.ndx"},
       "main",
       "main.ndx",
       MARKED_RUN,
       0,
       ""},
      {"a relative DOS path, the index in its own case",
       "NITS",
       "MSGBASES",
       "MSGS\\MAIN\r\n",
       {},
       {"msgs/main"},
       {"msgs/MAIN.NDX"},
       "msgs/main",
       "msgs/MAIN.NDX",
       MARKED_RUN,
       0,
       ""},
      {"a drive path through --drive",
       "NITS",
       "MSGBASES",
       "C:\\BBS\\MSGS\\MAIN\r\n",
       {"--drive", "c=@/dosc"},
       {"dosc/bbs/Msgs/main"},
       {"dosc/bbs/Msgs/main.ndx"},
       "dosc/bbs/Msgs/main",
       "dosc/bbs/Msgs/main.ndx",
       MARKED_RUN,
       0,
       ""},
      {"rooted without a drive: the drive holding the working directory",
       "NITS",
       "MSGBASES",
       "\\BBS\\MSGS\\MAIN\r\n",
       {"--drive", "c=@"},
       {"bbs/Msgs/main"},
       {"bbs/Msgs/MAIN.NDX"},
       "bbs/Msgs/main",
       "bbs/Msgs/MAIN.NDX",
       MARKED_RUN,
       0,
       ""},
      {"rooted without a drive, no mapping holds the working directory",
       "NITS",
       "MSGBASES",
       "\\MSGS\\MAIN\r\n",
       {"--drive", "c=@/dosc"},
       {"msgs/main"},
       {"msgs/main.ndx"},
       "",
       "",
       "\\MSGS\\MAIN file missing!\r\n",
       1,
#ifndef _WIN32
       // On Windows the root of the current drive is its own.
       "badmark: MSGBASES line 1: \"\\MSGS\\MAIN\" starts at the root of the "
       "current drive, and no --drive mapping holds the working directory "
       "@\n"
#endif
       "badmark: MSGBASES line 1: \"\\MSGS\\MAIN\" not found; looked for "
       "\\MSGS\\MAIN\n"},
      {"two candidates: neither is used",
       "NITS",
       "MSGBASES",
       "MSGS\\Main\r\n",
       {},
       {"msgs/main", "msgs/MAIN"},
       {"msgs/main.ndx", "msgs/MAIN.ndx"},
       "",
       "",
       "MSGS\\MAIN file missing!\r\n",
       1,
       "badmark: MSGBASES line 1: \"MSGS\\Main\" matches more than one name "
       "on disk (msgs/MAIN, msgs/main); none is used\n"},
      {"two candidates for the index only",
       "NITS",
       "MSGBASES",
       "msgs\\main\r\n",
       {},
       {"msgs/main"},
       {"msgs/main.ndx", "msgs/MAIN.NDX"},
       "",
       "",
       "MSGS\\MAIN.NDX file missing!\r\n",
       1,
       "badmark: MSGBASES line 1: \"msgs\\main.ndx\" matches more than one "
       "name on disk (msgs/MAIN.NDX, msgs/main.ndx); none is used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // Names that differ in case only are one name to Windows.
    if (c.messageFiles.size() > 1 || c.indexFiles.size() > 1) continue;
    // A working directory on a drive (C:/...) is never found inside a
    // mapping: a rooted name there is Windows' own, on the current drive.
    if (c.args.size() == 2 && c.args[1] == "c=@" && c.msgbases[0] == '\\') {
      continue;
    }
#endif
    TempDir dir;
    writeFile(dir / c.nitsName, "SPAMMER\r\n");
    writeFile(dir / c.msgbasesName, c.msgbases);
    for (const std::string& f : c.messageFiles)
      writeSpammerFile(dir / f, false);
    for (const std::string& f : c.indexFiles) writeSpammerFile(dir / f, true);
    // Taken after the last file is written and before the run, so that any difference afterwards
    // is the program's doing.
    const std::set<std::string> before = entriesUnder(dir.path());
    std::vector<std::string> args;
    // A copy, because the placeholder is replaced in place and the table is const.
    for (std::string a : c.args) {
      if (const auto at = a.find('@'); at != std::string::npos) {
        a.replace(at, 1, dir.path());
      }
      args.push_back(a);
    }

    const ProgramRun run = runProgram(dir.path(), args);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    std::string errors = c.errors;
    // The warning names the working directory as the system resolves it, which can differ from
    // dir.path() when the temporary directory is reached through a symbolic link; hence the
    // canonical form here but not in the arguments.
    if (const auto at = errors.find('@'); at != std::string::npos) {
      errors.replace(at, 1,
                     std::filesystem::canonical(dir.path()).generic_string());
    }
    EXPECT_EQ(run.errors, errors);
    // Nothing created: an open of a name the probe did not find would make
    // an empty file of it.
    EXPECT_EQ(entriesUnder(dir.path()), before);
    // Compares two truth values, so it fails both when the expected file is unmarked and when
    // another one is marked. With files main and MAIN and `marked` "main", the first must equal
    // the marked bytes and the second must not; with "" no name matches and each file must be
    // unmarked.
    for (const std::string& f : c.messageFiles) {
      EXPECT_EQ(readFile(dir / f) == markedMessages(), f == c.marked) << f;
    }
    // The index is checked apart from the messages: where just the index name is ambiguous, the
    // message file was found but must stay unmarked too.
    for (const std::string& f : c.indexFiles) {
      EXPECT_EQ(readFile(dir / f) == MARKED_INDEX, f == c.markedIndex) << f;
    }
  }
}

#ifdef _WIN32
// Drive letters are Windows' own: a name on a drive without a mapping is
// looked for as written, and one found through a mapping is written with
// the mapping's separator throughout.
TEST(DosNamesTest, WindowsDrivesAreNative) {
  struct Case {
    const char* name;
    std::string msgbases;
    // "@" is also replaced, by the same directory written with slashes, so a row can choose the
    // separator its mapping uses.
    std::vector<std::string> args;  // "%": the board's directory, with "\"
    std::string output;
    std::string errors;
  };
  // In the second row the mapping already ends in a backslash, and the expected path has one
  // separator there, not two.
  const Case cases[] = {
      {"a drive without a mapping",
       "C:\\BBS\\NOPE.MSG\r\n",
       {},
       "C:\\BBS\\NOPE.MSG file missing!\r\n",
       "badmark: MSGBASES line 1: \"C:\\BBS\\NOPE.MSG\" not found; looked for "
       "C:\\BBS\\NOPE.MSG\n"},
      {"a mapping that ends in its separator",
       "C:\\MSGS\\NOPE\r\n",
       {"--drive", "C=%\\"},
       "C:\\MSGS\\NOPE file missing!\r\n",
       "badmark: MSGBASES line 1: \"C:\\MSGS\\NOPE\" not found; looked for "
       "C:\\MSGS\\NOPE, %\\msgs\\NOPE\n"},
      {"a mapping written with slashes",
       "C:\\MSGS\\NOPE\r\n",
       {"--drive", "C=@"},
       "C:\\MSGS\\NOPE file missing!\r\n",
       "badmark: MSGBASES line 1: \"C:\\MSGS\\NOPE\" not found; looked for "
       "C:\\MSGS\\NOPE, @/msgs/NOPE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "NITS", "SPAMMER\r\n");
    writeFile(dir / "MSGBASES", c.msgbases);
    // Puts a lower-case msgs directory on disk, which is why the expected paths say msgs where the
    // list says MSGS. NOPE does not exist, so it keeps the spelling of the list and the run ends
    // with status 1.
    writeSpammerFile(dir / "msgs/main", false);
    const std::string slashed = dir.path();
    const std::string native =
        std::filesystem::path(slashed).make_preferred().string();
    // Fills in both placeholders, for the arguments and the expected errors alike, so the two
    // cannot drift apart.
    const auto placed = [&](std::string text) {
      for (auto at = text.find_first_of("%@"); at != std::string::npos;
           at = text.find_first_of("%@", at + 1)) {
        const std::string& with = text[at] == '%' ? native : slashed;
        text.replace(at, 1, with);
        // Moves to the last inserted character, so that the search resumes after the directory
        // name and a "%" or "@" within it is not replaced in turn. For "C=@" and a directory of 4
        // characters, `at` goes from 2 to 5 and the search goes on at 6.
        at += with.size() - 1;
      }
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(placed(a));
    const ProgramRun run = runProgram(dir.path(), args);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, placed(c.errors));
  }
}
#endif

TEST(DosNamesTest, WarningsFollowTheRunAndChangeNothingOfIt) {
  const std::string lfText =
      " holds an LF; the list's first line ends at a CR, so only CR and CR LF "
      "end its lines\n";
  struct Case {
    const char* name;
    std::string nits;
    std::string msgbases;
    // Covers both files of the base called main: they are marked together or not at all.
    bool marks;
    std::string output;
    int exitStatus;
    std::string errors;
  };
  // In the row with the LF inside a line, the second name is "SPAMMER\nX", which matches nobody;
  // the base is still scanned, so the output is MARKED_RUN cut off before its first "badmark:",
  // leaving the four counter lines. In the last row SPAMMER is listed twice, so the mark line is
  // printed twice, and the missing second base does not undo the marks in the first.
  const Case cases[] = {
      {"names that never match beside one that does",
       "spammer\r\nSPAMMER \r\nSPAMMER\r\n", "main\r\n", true, MARKED_RUN, 0,
       "badmark: NITS line 1: \"spammer\" holds lower-case letters; names are "
       "compared upper-cased, so it never matches\n"
       "badmark: NITS line 2: \"SPAMMER \" ends in a blank; names are compared "
       "without trailing blanks, so it never matches\n"},
      {"a NITS written on the host marks, warning nothing", "TROLL\nSPAMMER\n",
       "main\n", true, MARKED_RUN, 0, ""},
      {"an LF inside a CR-ended NITS line", "TROLL\r\nSPAMMER\nX\r\n",
       "main\r\n", false, MARKED_RUN.substr(0, MARKED_RUN.find("badmark:")), 0,
       "badmark: NITS line 2: \"SPAMMER\\x0AX\"" + lfText},
      {"a missing base after warnings", "SPAMMER\r\nSPAMMER\r\n",
       "main\r\ngone\nnext\r\n", true,
       MARKED_RUN + "badmark:ALL   SPAMMER        1 \r\n" +
           "GONE\r\nNEXT file missing!\r\n",
       1,
       "badmark: NITS line 2: \"SPAMMER\" repeats line 1; each listing marks "
       "its messages again\n"
       "badmark: MSGBASES line 2: \"gone\\x0Anext\"" +
           lfText +
           "badmark: MSGBASES line 2: \"gone\\x0Anext\" not found; looked "
           "for gone\\x0Anext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "NITS", c.nits);
    writeFile(dir / "MSGBASES", c.msgbases);
    sample::writeBase(dir / "main", spammerBase());
    const ProgramRun run = runProgram(dir.path());
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.errors, c.errors);
    // The same bytes are expected whether the message was marked once or twice, so a repeated name
    // must leave the file as a single marking does.
    EXPECT_EQ(readFile(dir / "main") == markedMessages(), c.marks);
    EXPECT_EQ(readFile(dir / "main.ndx") == MARKED_INDEX, c.marks);
  }
}

}  // namespace
}  // namespace badmark
