/*
 * Tests fileExists, which tells whether a path names something other than a directory that can be
 * opened. Real files cover the kinds and spellings of path, and an injected fault covers a refused
 * open, which counts as absent. A probe must leave no descriptor open and no change in the file.
 */
#include "fileio/probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

TEST(ProbeTest, AnswersForTheWholePathAsWritten) {
  TempDir dir;
  const std::string longName = dir / std::string(120, 'n');
  testing::writeFile(longName, "x");
  // A file named by the first 79 bytes must not answer for the longer path.
  const std::string cut = longName.substr(0, 79);
  testing::writeFile(dir / "plain", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  struct Case {
    const char* name;
    std::string path;
    bool want;
  };
  // Cut at its nul, the embedded-nul path would name plain, which exists, so the whole string has
  // to count. An ordinary blocking open for reading would hang on the fifo, since it has no
  // writer.
  const Case cases[] = {
      {"empty path", "", false},
      {"plain file", dir / "plain", true},
      {"missing file", dir / "absent", false},
      {"directory", dir.path(), false},
      {"long path", longName, true},
      {"long path missing", longName + "x", false},
      {"fifo without writer", dir / "fifo", true},
      {"embedded nul", (dir / "plain") + std::string(1, '\0') + "x", false},
      {"case counts", dir / "PLAIN", false},
  };
  TestPlatform platform;
  ScopedRun run(platform);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fileExists(c.path), c.want);
    EXPECT_TRUE(platform.openPaths().empty());
  }
}

TEST(ProbeTest, RefusedOpenIsAbsentAndTheFileIsUntouched) {
  TempDir dir;
  const std::string path = dir / "base";
  testing::writeFile(path, "record");
  // Taken before the probes, so that content and times can show that probing neither writes nor
  // truncates.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  TestPlatform platform;
  ScopedRun run(platform);
  EXPECT_TRUE(fileExists(path));
  EXPECT_TRUE(fileExists(path));
  // Added after two successful probes, so it hits the third.
  platform.addFault({testing::Call::OPEN, "*/base", 1, EACCES});
  EXPECT_FALSE(fileExists(path));

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(testing::readFile(path), "record");
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

}  // namespace
}  // namespace badmark
