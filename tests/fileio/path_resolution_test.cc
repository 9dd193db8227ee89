/*
 * Tests turning DOS-style names into host paths. A DriveMap gives drive letters their host
 * directories, resolveName matches a name against the entries that exist, whatever the case, and
 * resolveExisting in addition drops an entry that is no file. Both are given the working
 * directory, but answer a relative name with a relative path. When there is no host path, the
 * Resolution can still tell the caller about competing candidates, an unmapped drive or a working
 * directory outside the mappings.
 */
#include "fileio/path_resolution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fileio/probe.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::ScopedChdir;
using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

// A drive directory c/ holding a board in c/bbs, the working directory. Each
// file holds its own path, so that reading it shows which file was found.
class ResolutionTest : public ::testing::Test {
 protected:
  // Parents come first in the list because mkdir makes one level at a time. Some names differ only
  // in case, such as msgs/dup and msgs/DUP, so the host file system must tell them apart. Drive d
  // lies inside drive C, which puts msgs under two mappings at once.
  ResolutionTest() : drive_(dir_ / "c"), board_(drive_ + "/bbs") {
    for (const char* sub : {"", "/bbs", "/bbs/msgs"}) {
      ::mkdir((drive_ + sub).c_str(), 0755);
    }
    for (const char* file : {"nits", "Exact", "EXACT", "\\ROOTED", "msgs/main",
                             "msgs/main.NDX", "msgs/dup", "msgs/DUP"}) {
      testing::writeFile(board_ + "/" + file, file);
    }
    EXPECT_EQ(drives_.add("C=" + drive_), std::nullopt);
    EXPECT_EQ(drives_.add("d=" + board_ + "/msgs"), std::nullopt);
  }

  // drive_ is built from dir_ and board_ from drive_, so these three must stay declared in this
  // order.
  TempDir dir_;
  std::string drive_;
  std::string board_;
  DriveMap drives_;
  TestPlatform platform_;
  // Declared after platform_, so it is built once the platform exists and is destroyed before it.
  ScopedRun run_{platform_};
};

TEST_F(ResolutionTest, NamesLeadToOneEntryOrToNone) {
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> want;  // host path; nullopt for absent
    const char* holds;  // the file found; nullptr when the probe drops it
  };
  const std::string msgs = board_ + "/msgs";
  // Exact finds itself although EXACT is there too, but Dup fits dup and DUP equally well and
  // finds neither. The name d:MAIN starts in board_/msgs and gives main there. A dot-dot that
  // stays inside the drive is kept in the result; one that climbs above the drive refuses the
  // name, even when the next component would lead back in.
  const Case cases[] = {
      {"exact name wins over its twin", "Exact", "Exact", "Exact"},
      {"upper-case name, lower-case file", "NITS", "nits", "nits"},
      {"dos path", "MSGS\\MAIN", "msgs/main", "msgs/main"},
      {"index path, suffix matched too", "MSGS\\MAIN.ndx", "msgs/main.NDX",
       "msgs/main.NDX"},
      {"forward slashes", "Msgs/Main", "msgs/main", "msgs/main"},
      {"dot kept as written", ".\\MSGS\\MAIN", "./msgs/main", "msgs/main"},
      {"absolute under a drive", "C:\\BBS\\MSGS\\MAIN",
       drive_ + "/bbs/msgs/main", "msgs/main"},
      {"relative to a drive", "d:MAIN", msgs + "/main", "msgs/main"},
      {"dot-dot inside the drive", "C:\\BBS\\MSGS\\..\\NITS",
       drive_ + "/bbs/msgs/../nits", "nits"},
      {"host path in the wrong case", drive_ + "/BBS/MSGS/MAIN",
       drive_ + "/bbs/msgs/main", "msgs/main"},
      {"a directory is found, not a file", "MSGS", "msgs", nullptr},
      {"dot-dot above the drive", "C:\\..\\C\\BBS\\NITS", std::nullopt,
       nullptr},
      {"unmapped drive", "E:\\BBS\\NITS", std::nullopt, nullptr},
      {"rooted on the drive that holds the working directory",
       "\\BBS\\MSGS\\MAIN", drive_ + "/bbs/msgs/main", "msgs/main"},
      {"rooted: the name as written still wins", "\\ROOTED", "\\ROOTED",
       "\\ROOTED"},
      {"rooted: dot-dot above the drive", "\\..\\C\\BBS\\NITS", std::nullopt,
       nullptr},
      {"two candidates", "MSGS\\Dup", std::nullopt, nullptr},
      {"component that is a file", "MSGS\\MAIN\\X", std::nullopt, nullptr},
      {"no such entry", "MSGS\\NONE", std::nullopt, nullptr},
      {"trailing separator", "MSGS\\", std::nullopt, nullptr},
      {"drive alone", "C:", std::nullopt, nullptr},
      {"empty path", "", std::nullopt, nullptr},
  };
  // Results such as msgs/main are relative and are opened as they stand, so the process itself
  // must be in the board directory; passing board_ as an argument is not enough.
  ScopedChdir cwd(board_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolveName(c.path, drives_, board_).hostPath, c.want);
    const Resolution probed = resolveExisting(c.path, drives_, board_);
    // The name MSGS is where the two calls part: resolveName gives msgs, but resolveExisting gives
    // nothing, because msgs is a directory.
    if (c.holds == nullptr) {
      EXPECT_EQ(probed.hostPath, std::nullopt);
      continue;
    }
    // This has to stop the test on a mismatch, since the next check dereferences the path.
    ASSERT_EQ(probed.hostPath, c.want);
    EXPECT_EQ(testing::readFile(*probed.hostPath), c.holds);
  }
  EXPECT_TRUE(platform_.openPaths().empty());
}

TEST_F(ResolutionTest, AmbiguityAndUnmappedDrivesAreReported) {
  ScopedChdir cwd(board_);
  // The component comes back as the caller wrote it. The candidates are host spellings in byte
  // order, which puts DUP before dup.
  const Resolution dup = resolveExisting("MSGS\\Dup", drives_, board_);
  EXPECT_EQ(dup.component, "Dup");
  EXPECT_EQ(dup.candidates, (std::vector<std::string>{"msgs/DUP", "msgs/dup"}));

  const Resolution unmapped = resolveExisting("e:NITS", drives_, board_);
  // The letter is reported as a capital although the name used a small e.
  EXPECT_EQ(unmapped.unmappedDrive, 'E');
  EXPECT_TRUE(unmapped.candidates.empty());
}

TEST_F(ResolutionTest, ARefusedListingIsAbsent) {
  ScopedChdir cwd(board_);
  // Count 0 keeps msgs unreadable for both calls. MSGS\MAIN needs the listing to learn the
  // spelling main, while msgs/main exists as written and is found without it.
  platform_.addFault({testing::Call::LIST, "msgs", 0, EACCES});
  EXPECT_EQ(resolveExisting("MSGS\\MAIN", drives_, board_).hostPath,
            std::nullopt);
  EXPECT_EQ(resolveExisting("msgs/main", drives_, board_).hostPath,
            "msgs/main");
}

// The working directory is passed in and the expected paths are absolute, so the process need not
// change directory. Taken from the root of C instead of d, \MAIN would lead to c/main, which does
// not exist.
TEST_F(ResolutionTest, ARootedNameNeedsAMappingThatHoldsTheWorkingDirectory) {
  // The deepest mapping holding it: d: is board_/msgs.
  EXPECT_EQ(resolveExisting("\\MAIN", drives_, board_ + "/msgs").hostPath,
            board_ + "/msgs/main");

  // The temporary directory is the parent of c/, so neither mapping holds it, and neither holds an
  // empty working directory. Both values come back unchanged in the report.
  for (const std::string& cwd : {dir_.path(), std::string()}) {
    SCOPED_TRACE(cwd);
    const Resolution off = resolveExisting("\\BBS\\NITS", drives_, cwd);
    EXPECT_EQ(off.hostPath, std::nullopt);
    EXPECT_EQ(off.unmappedWorkingDirectory, cwd);
  }
  // A host path is no DOS root: it needs no mapping.
  const Resolution host =
      resolveExisting(drive_ + "/BBS/NITS", DriveMap{}, dir_.path());
  EXPECT_EQ(host.hostPath, board_ + "/nits");
  EXPECT_EQ(host.unmappedWorkingDirectory, std::nullopt);
}

TEST(DriveMapTest, TheDriveThatHoldsTheWorkingDirectory) {
  struct Case {
    std::vector<std::string> mappings;
    std::string cwd;
    std::optional<std::string> want;
  };
  // Whole components are compared, so /srv/dos/c does not hold /srv/dos/cc. Of two nested mappings
  // the deeper one wins. Dots and a trailing slash are ignored when comparing, but the directory
  // is returned as it was given. A relative mapping is taken from the working directory: from
  // /srv/dos/c, the mapping .. means /srv/dos and holds it, while sub lies below and does not.
  const Case cases[] = {
      {{"C=/srv/dos/c"}, "/srv/dos/c", "/srv/dos/c"},
      {{"C=/srv/dos/c"}, "/srv/dos/c/bbs/msgs", "/srv/dos/c"},
      {{"C=/srv/dos/c"}, "/srv/dos/cc", std::nullopt},
      {{"C=/srv/dos/c"}, "/srv", std::nullopt},
      {{"C=/srv/dos/c", "D=/srv/dos/c/d/"}, "/srv/dos/c/d/x", "/srv/dos/c/d/"},
      {{"D=/srv/dos/c/d", "C=/srv/dos/c/"}, "/srv/dos/c/x", "/srv/dos/c/"},
      {{"C=/srv/./dos/../dos/c"}, "/srv/dos/c/bbs", "/srv/./dos/../dos/c"},
      {{"E=.."}, "/srv/dos/c", ".."},
      {{"E=sub"}, "/srv/dos/c", std::nullopt},
      {{"R=/"}, "/anywhere", "/"},
      {{"C=/srv/dos/c"}, "relative/cwd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd);
    // A new map for each case, because C recurs in the table and a letter can be mapped only once.
    DriveMap drives;
    for (const std::string& m : c.mappings) {
      ASSERT_EQ(drives.add(m), std::nullopt);
    }
    const std::string* found = drives.directoryHolding(c.cwd);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt,
              c.want);
  }
}

TEST(DriveMapTest, ParsesMappingsAndRefusesBadOnes) {
  struct Case {
    const char* mapping;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"C=/srv/board", std::nullopt},
      {"d=relative/dir", std::nullopt},
      {"c=/elsewhere", "drive C: is mapped twice"},
      {"E=", "drive E: is mapped to no directory"},
      {"", "a drive mapping is X=DIR, with X a letter from A to Z"},
      {"CC=/x", "a drive mapping is X=DIR, with X a letter from A to Z"},
      {"1=/x", "a drive mapping is X=DIR, with X a letter from A to Z"},
      {"F:/x", "a drive mapping is X=DIR, with X a letter from A to Z"},
  };
  // One map serves the whole table: c=/elsewhere is refused because the first row has already
  // mapped C, so the order of these rows matters.
  DriveMap drives;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapping);
    EXPECT_EQ(drives.add(c.mapping), c.error);
  }
  // A refused mapping changes nothing: C keeps its first directory and E has none. The character [
  // follows Z in ASCII, so it tests the first value past the letters.
  ASSERT_NE(drives.directoryOf('c'), nullptr);
  EXPECT_EQ(*drives.directoryOf('c'), "/srv/board");
  EXPECT_EQ(*drives.directoryOf('D'), "relative/dir");
  EXPECT_EQ(drives.directoryOf('E'), nullptr);
  EXPECT_EQ(drives.directoryOf('['), nullptr);
}

}  // namespace
}  // namespace badmark
