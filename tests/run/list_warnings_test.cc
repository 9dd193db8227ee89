/*
 * Checks the warnings given for list lines and for names that cannot be resolved. One
 * DeferredLines collects them in call order, and the test compares the whole collection at the
 * end, so an extra, missing or reordered warning fails it.
 */
#include "run/list_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/deferred_lines.h"
#include "fileio/path_resolution.h"

namespace badmark {
namespace {

using Lines = std::vector<std::string>;

TEST(ListWarningsTest, BaseLinesAndResolutions) {
  DeferredLines warnings;
  warnBaseLine(1, "MSGS\\MAIN", warnings);
  warnBaseLine(2, "msgs/main\nmsgs/other\n", warnings);
  Resolution ambiguous;
  ambiguous.component = "Dup";
  ambiguous.candidates = {"msgs/DUP", "msgs/dup\x9B"};
  warnResolution("MSGBASES line 3", "MSGS\\Dup", ambiguous, warnings);
  Resolution unmapped;
  // The warning takes its drive letter from here but quotes the name as written: drive E: beside
  // "e:\BBS\MAIN".
  unmapped.unmappedDrive = 'E';
  warnResolution("MSGBASES line 4", "e:\\BBS\\MAIN", unmapped, warnings);
  Resolution offDrive;
  offDrive.unmappedWorkingDirectory = "/home/sysop";
  warnResolution("MSGBASES line 5", "\\BBS\\MAIN", offDrive, warnings);
  Resolution unknownCwd;
  unknownCwd.unmappedWorkingDirectory = "";
  warnResolution("MSGBASES line 6", "\\MAIN", unknownCwd, warnings);
  warnResolution("", "NITS", Resolution{}, warnings);  // plainly absent
  EXPECT_EQ(
      warnings.lines(),
      (Lines{"badmark: MSGBASES line 2: \"msgs/main\\x0Amsgs/other\\x0A\" "
             "holds an LF; the list's first line ends at a CR, so only CR "
             "and CR LF end its lines",
             "badmark: MSGBASES line 3: \"MSGS\\Dup\" matches more than "
             "one name on disk (msgs/DUP, msgs/dup\\x9B); none is used",
             "badmark: MSGBASES line 4: \"e:\\BBS\\MAIN\" is on drive E:, "
             "which has no mapping (--drive E=DIR)",
             "badmark: MSGBASES line 5: \"\\BBS\\MAIN\" starts at the root of "
             "the current drive, and no --drive mapping holds the working "
             "directory /home/sysop",
             "badmark: MSGBASES line 6: \"\\MAIN\" starts at the root of the "
             "current drive, and the working directory is unknown"}));
}

}  // namespace
}  // namespace badmark
