// The Windows seam answers as the POSIX one: errno values for Windows'
// refusals, positioned transfers, directory listings, and names taken as
// bytes of the console's code page; the journal's calls and the run's
// surroundings.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/errno_codes.h"
#include "platform/platform.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

// The paths fail in different ways, and the errno has to keep those apart: a folder missing from
// the path is ENOENT, while a file standing in a folder's place is ENOTDIR.
TEST(WindowsPlatformTest, RefusalsAreTheErrnoPosixWouldGive) {
  TempDir dir;
  testing::writeFile(dir / "main", "x");
  std::filesystem::create_directory(dir / "msgs");
  Platform& platform = systemPlatform();
  struct Case {
    const char* name;
    std::string path;
    Access access;
    int want;
  };
  // In the last case the length 5 keeps the NUL and what follows it in the name; without it the
  // string would end at "ma" and the case would test a missing file.
  const Case cases[] = {
      {"a missing file", dir / "absent", Access::READ_ONLY, ENOENT},
      {"a missing folder", dir / "none/main", Access::READ_WRITE, ENOENT},
      {"a file as a folder", dir / "main/x", Access::READ_WRITE, ENOTDIR},
      {"a folder to write", dir / "msgs", Access::READ_WRITE, EISDIR},
      {"an embedded nul", dir / std::string("ma\0in", 5), Access::READ_ONLY,
       EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SysResult<int> opened = platform.open(c.path, c.access, true);
    EXPECT_EQ(opened.error, c.want);
    // A case that opens has already failed; closing the descriptor keeps it from lingering into
    // the next case.
    if (opened.ok()) platform.close(opened.value);
  }
  EXPECT_EQ(platform.openAppend(dir / "msgs").error, EISDIR);
  EXPECT_EQ(platform.pathStatus(dir / "main/x").error, ENOTDIR);

  // A folder opened for reading shows its kind, as on POSIX.
  const SysResult<int> folder =
      platform.open(dir / "msgs", Access::READ_ONLY, true);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(platform.status(folder.value).value.kind, FileKind::DIRECTORY);
  EXPECT_TRUE(platform.close(folder.value).ok());
  // NUL names the null device on Windows, whichever directory is current.
  EXPECT_EQ(platform.pathStatus("NUL").value.kind, FileKind::DEVICE);
}

// Follows one file through overlapping writes and reads: ABCDEFGH with xy laid over bytes 6 and 7
// becomes ABCDEFxy, still 8 bytes long. The offset comes with each transfer, so a read does not
// depend on where the last write ended.
TEST(WindowsPlatformTest, PositionedTransfersAndDescriptorsAsOnPosix) {
  TempDir dir;
  Platform& platform = systemPlatform();
  testing::writeFile(dir / "file", "");
  const SysResult<int> first =
      platform.open(dir / "file", Access::READ_WRITE, false);
  ASSERT_TRUE(first.ok());
  EXPECT_GE(first.value, 3);  // 0 to 2 are the standard handles

  EXPECT_EQ(platform.pwrite(first.value, textBytes("ABCDEFGH"), 0).value, 8u);
  EXPECT_EQ(platform.pwrite(first.value, textBytes("xy"), 6).value, 2u);
  std::string got(4, '\0');
  auto buffer = std::span(reinterpret_cast<std::uint8_t*>(got.data()), 4);
  SysResult<std::size_t> read = platform.pread(first.value, buffer, 5);
  EXPECT_EQ(read.value, 3u);  // cut short by the end of the file
  EXPECT_EQ(got.substr(0, 3), "Fxy");
  // A read that starts past the end is no refusal; it gives a count of 0.
  EXPECT_EQ(platform.pread(first.value, buffer, 100).value, 0u);
  EXPECT_EQ(platform.status(first.value).value.size, 8u);
  EXPECT_EQ(platform.lock(first.value, LockKind::EXCLUSIVE).error, 0);

  // The lowest free descriptor comes back, as POSIX hands them out.
  const SysResult<int> second =
      platform.open(dir / "file", Access::READ_ONLY, false);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(platform.close(first.value).error, 0);
  // The second descriptor still holds its number, so the lowest free one is the number the first
  // just gave up.
  const SysResult<int> third =
      platform.open(dir / "file", Access::READ_ONLY, false);
  EXPECT_EQ(third.value, first.value);
  EXPECT_EQ(platform.close(third.value).error, 0);
  EXPECT_EQ(platform.close(second.value).error, 0);
  // The number has not been handed out again since its close, so closing it twice finds nothing
  // behind it.
  EXPECT_EQ(platform.close(second.value).error, EBADF);
  EXPECT_EQ(testing::readFile(dir / "file"), "ABCDEFxy");
}

TEST(WindowsPlatformTest, NamesAreBytesOfTheConsoleCodePage) {
  TempDir dir;
  Platform& platform = systemPlatform();
  // 0x81 is u with diaeresis in code page 437.
  const std::string name = "M\x81LLER";
  const SysResult<int> created = platform.openAppend(dir / name);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(platform.close(created.value).ok());
  // The wide literal reaches the file system without passing through the code page, so it checks
  // independently that byte 0x81 became U+00FC.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) /
                                      L"M\u00fcLLER"));
  testing::writeFile(dir / "main", "");
  std::filesystem::create_directory(dir / "empty");

  SysResult<std::vector<std::string>> listed =
      platform.listDirectory(dir.path());
  ASSERT_EQ(listed.error, 0);
  std::sort(listed.value.begin(), listed.value.end());
  EXPECT_EQ(listed.value, (std::vector<std::string>{name, "empty", "main"}));
  // The . and .. entries that Windows reports for a folder must not be counted.
  EXPECT_EQ(platform.listDirectory(dir / "empty").value.size(), 0u);
  EXPECT_EQ(platform.listDirectory(dir / "absent").error, ENOENT);
  EXPECT_EQ(platform.listDirectory(dir / "main").error, ENOTDIR);
}

TEST(WindowsPlatformTest, AppendsAtTheEndAndSyncs) {
  TempDir dir;
  Platform& platform = systemPlatform();
  testing::writeFile(dir / "journal", "ab");
  const SysResult<int> opened = platform.openAppend(dir / "journal");
  ASSERT_TRUE(opened.ok());
  // Another program may read the journal meanwhile.
  EXPECT_EQ(testing::readFile(dir / "journal"), "ab");
  // No offset is given: the bytes go after the two already there, which makes abcd.
  EXPECT_EQ(platform.append(opened.value, textBytes("cd")).value, 2u);
  EXPECT_TRUE(platform.syncData(opened.value).ok());
  EXPECT_TRUE(platform.close(opened.value).ok());
  EXPECT_EQ(testing::readFile(dir / "journal"), "abcd");
  // openAppend creates a missing file, as the code page test relies on, but not a missing folder.
  EXPECT_EQ(platform.openAppend(dir / "none/journal").error, ENOENT);
}

TEST(WindowsPlatformTest, TheRunsSurroundingsInTheCodePageOfPaths) {
  TempDir dir;
  Platform& platform = systemPlatform();
  const std::string name = "M\x81LLER";
  std::filesystem::create_directory(std::filesystem::path(dir.path()) /
                                    L"M\u00fcLLER");
  // Kept to step back out afterwards: the current directory belongs to the whole process, and
  // Windows does not remove a directory while it is in use as one.
  const SysResult<std::string> before = platform.currentDirectory();
  ASSERT_TRUE(before.ok());
  ASSERT_TRUE(platform.changeDirectory(dir / name).ok());
  const SysResult<std::string> inside = platform.currentDirectory();
  EXPECT_EQ(inside.value, dir / name);  // forward slashes only
  EXPECT_EQ(platform.changeDirectory(dir / "absent").error, ENOENT);
  ASSERT_TRUE(platform.changeDirectory(before.value).ok());

  ASSERT_TRUE(::SetEnvironmentVariableW(L"BADMARK_TEST_NAME", L"M\u00fcLLER"));
  EXPECT_EQ(platform.environment("BADMARK_TEST_NAME"), name);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"BADMARK_TEST_NAME", L""));
  EXPECT_EQ(platform.environment("BADMARK_TEST_NAME"), "");
  // A null pointer deletes the variable, and a variable that is not set gives nullopt rather than
  // a string.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"BADMARK_TEST_NAME", nullptr));
  EXPECT_EQ(platform.environment("BADMARK_TEST_NAME"), std::nullopt);

  const std::string time = platform.utcTime().value;
  // The length has to match the 20-character pattern before the loop indexes both by the same
  // position.
  ASSERT_EQ(time.size(), 20u) << time;
  for (std::size_t i = 0; i < time.size(); ++i) {
    const char want = std::string_view("0000-00-00T00:00:00Z")[i];
    // A 0 in the pattern stands for any digit; the separators, the T and the Z must match as they
    // are.
    if (want == '0') {
      EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    } else {
      EXPECT_EQ(time[i], want) << time;
    }
  }
  // Holding what is held, or releasing what is not, does nothing.
  platform.holdFatalSignals();
  platform.holdFatalSignals();
  platform.releaseFatalSignals();
  platform.releaseFatalSignals();

  const std::int64_t start = platform.monotonicMilliseconds();
  platform.sleepMilliseconds(50);
  // The 20 ms of slack lets a clock that moves in coarse ticks read short of the full 50 ms.
  EXPECT_GE(platform.monotonicMilliseconds() - start, 30);
}

}  // namespace
}  // namespace badmark
