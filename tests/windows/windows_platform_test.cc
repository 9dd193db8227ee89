// The Windows seam answers as the POSIX one: errno values for Windows'
// refusals, positioned transfers, directory listings, and names taken as
// bytes of the console's code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errno_codes.h"
#include "platform/platform.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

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
  // "main" is a file and "msgs" a folder, so the paths fail for different reasons: the last name
  // is missing, the parent is missing, the parent is a file, the target is a folder. The explicit
  // length 5 keeps the nul in the name; cut there, it would be "ma" and look like a missing file.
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
    // An open that succeeds against expectation still gives its descriptor back before the next
    // case.
    if (opened.ok()) platform.close(opened.value);
  }
  EXPECT_EQ(platform.create(dir / "main").error, EEXIST);
  EXPECT_EQ(platform.pathStatus(dir / "main/x").error, ENOTDIR);

  // A folder opened for reading shows its kind, as on POSIX.
  const SysResult<int> folder =
      platform.open(dir / "msgs", Access::READ_ONLY, true);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(platform.status(folder.value).value.kind, FileKind::DIRECTORY);
  EXPECT_TRUE(platform.close(folder.value).ok());
  // NUL is a device name that Windows itself reserves, so no file has to be set up for it.
  EXPECT_EQ(platform.pathStatus("NUL").value.kind, FileKind::DEVICE);
}

TEST(WindowsPlatformTest, PositionedTransfersAndDescriptorsAsOnPosix) {
  TempDir dir;
  Platform& platform = systemPlatform();
  const SysResult<int> created = platform.create(dir / "file");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(platform.close(created.value).ok());
  const SysResult<int> first =
      platform.open(dir / "file", Access::READ_WRITE, false);
  ASSERT_TRUE(first.ok());
  EXPECT_GE(first.value, 3);  // 0 to 2 are the standard handles

  EXPECT_EQ(platform.pwrite(first.value, textBytes("ABCDEFGH"), 0).value, 8u);
  // Overwrites "GH" in place: the file becomes "ABCDEFxy" and stays 8 bytes long.
  EXPECT_EQ(platform.pwrite(first.value, textBytes("xy"), 6).value, 2u);
  std::string got(4, '\0');
  auto buffer = std::span(reinterpret_cast<std::uint8_t*>(got.data()), 4);
  // From offset 5 only three of the eight bytes remain, though the buffer has room for four.
  SysResult<std::size_t> read = platform.pread(first.value, buffer, 5);
  EXPECT_EQ(read.value, 3u);  // cut short by the end of the file
  EXPECT_EQ(got.substr(0, 3), "Fxy");
  // A read that starts beyond the end transfers nothing.
  EXPECT_EQ(platform.pread(first.value, buffer, 100).value, 0u);
  EXPECT_EQ(platform.status(first.value).value.size, 8u);
  EXPECT_EQ(platform.lock(first.value, LockKind::EXCLUSIVE).error, 0);

  // The lowest free descriptor comes back, as POSIX hands them out.
  const SysResult<int> second =
      platform.open(dir / "file", Access::READ_ONLY, false);
  ASSERT_TRUE(second.ok());
  // `second` stays open here, which makes the number just freed the lowest one. With 3 and 4
  // handed out, closing 3 must make the next open return 3, not 5.
  EXPECT_EQ(platform.close(first.value).error, 0);
  const SysResult<int> third =
      platform.open(dir / "file", Access::READ_ONLY, false);
  EXPECT_EQ(third.value, first.value);
  EXPECT_EQ(platform.close(third.value).error, 0);
  EXPECT_EQ(platform.close(second.value).error, 0);
  // Nothing was opened since the first close, so the number cannot have been handed out again and
  // must be refused.
  EXPECT_EQ(platform.close(second.value).error, EBADF);
  EXPECT_EQ(testing::readFile(dir / "file"), "ABCDEFxy");
}

TEST(WindowsPlatformTest, NamesAreBytesOfTheConsoleCodePage) {
  TempDir dir;
  Platform& platform = systemPlatform();
  // 0x81 is u with diaeresis in code page 437.
  const std::string name = "M\x81LLER";
  const SysResult<int> created = platform.create(dir / name);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(platform.close(created.value).ok());
  // Looks the file up by its wide name, past the platform's own conversion; a name converted
  // wrongly both ways would still match itself in the listing below.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) /
                                      L"M\u00fcLLER"));
  testing::writeFile(dir / "main", "");
  std::filesystem::create_directory(dir / "empty");

  SysResult<std::vector<std::string>> listed =
      platform.listDirectory(dir.path());
  ASSERT_EQ(listed.error, 0);
  // Windows promises no listing order, so the names are sorted first. By bytes, the capital M
  // comes before the lowercase names.
  std::sort(listed.value.begin(), listed.value.end());
  EXPECT_EQ(listed.value, (std::vector<std::string>{name, "empty", "main"}));
  // A count of zero also shows that "." and ".." are left out.
  EXPECT_EQ(platform.listDirectory(dir / "empty").value.size(), 0u);
  // A missing folder and a file in a folder's place must give different errors.
  EXPECT_EQ(platform.listDirectory(dir / "absent").error, ENOENT);
  EXPECT_EQ(platform.listDirectory(dir / "main").error, ENOTDIR);
}

}  // namespace
}  // namespace badmark
