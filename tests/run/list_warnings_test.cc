/*
 * Feeds base-list lines and hand-built lookup results to the warning functions, then compares the
 * two collected outputs with exact text. The same two collectors go through the whole test, so the
 * expected lists also fix the order of the messages and show which inputs add nothing.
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
  DeferredLines diagnostics;
  warnBaseLine(1, "MSGS\\MAIN", warnings);
  warnBaseLine(2, "msgs/main\nmsgs/other\n", warnings);
  Resolution ambiguous;
  ambiguous.component = "Dup";
  // The byte 9B is outside printable ASCII, so the warning spells it out as \x9B.
  ambiguous.candidates = {"msgs/DUP", "msgs/dup\x9B"};
  tellNotFound("MSGBASES line 3", "MSGS\\Dup", ambiguous, "", warnings,
               diagnostics);
  Resolution unmapped;
  // The warning names the drive as E: while the quoted name keeps its lower-case e:.
  unmapped.unmappedDrive = 'E';
  tellNotFound("MSGBASES line 4", "e:\\BBS\\MAIN", unmapped, "", warnings,
               diagnostics);
  // A name rooted at the current drive gives a warning and also a diagnostic listing what was
  // looked for; an ambiguous name or an unmapped drive letter gives the warning alone.
  Resolution offDrive;
  offDrive.unmappedWorkingDirectory = "/home/sysop";
  tellNotFound("MSGBASES line 5", "\\BBS\\MAIN", offDrive, "", warnings,
               diagnostics);
  Resolution unknownCwd;
  unknownCwd.unmappedWorkingDirectory = "";
  tellNotFound("MSGBASES line 6", "\\MAIN", unknownCwd, "", warnings,
               diagnostics);
  // Plainly absent: only the names looked for.
  tellNotFound("", "NITS", Resolution{}, "", warnings, diagnostics);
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
  // A name whose warning already says why it found nothing adds no
  // diagnostic.
  EXPECT_EQ(diagnostics.lines(),
            (Lines{"badmark: MSGBASES line 5: \"\\BBS\\MAIN\" not found; "
                   "looked for \\BBS\\MAIN",
                   "badmark: MSGBASES line 6: \"\\MAIN\" not found; looked "
                   "for \\MAIN",
                   "badmark: \"NITS\" not found; looked for NITS"}));
}

}  // namespace
}  // namespace badmark
