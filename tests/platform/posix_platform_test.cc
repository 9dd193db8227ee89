#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

TEST(PosixPlatformTest, ListDirectoryGivesEntriesAndTheSystemsRefusals) {
  TempDir dir;
  testing::writeFile(dir / "main", "");
  testing::writeFile(dir / "MAIN.ndx", "");
  ASSERT_EQ(::mkdir((dir / "msgs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
  Platform& platform = systemPlatform();

  SysResult<std::vector<std::string>> listed =
      platform.listDirectory(dir.path());
  ASSERT_EQ(listed.error, 0);
  std::vector<std::string> names = listed.value;
  // The system gives directory entries in no set order; sorting by byte puts upper case before
  // lower.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"MAIN.ndx", "empty", "main", "msgs"}));

  struct Case {
    const char* name;
    std::string dir;
    int want;
  };
  // Cut at its NUL, the last path would name the directory itself, which exists and has entries,
  // so EINVAL shows that the name was refused whole.
  const Case cases[] = {
      {"empty directory", dir / "empty", 0},
      {"missing", dir / "absent", ENOENT},
      {"a file", dir / "main", ENOTDIR},
      {"embedded nul", dir.path() + std::string(1, '\0'), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listed = platform.listDirectory(c.dir);
    EXPECT_EQ(listed.error, c.want);
    EXPECT_TRUE(listed.value.empty());
  }
}

// The seam reports a full medium met part-way as the refusal, with the
// count that reached the file; deciding what that means is the caller's.
TEST(PosixPlatformTest, PwriteReportsARefusalAfterAPartialWrite) {
  TempDir dir;
  Platform& platform = systemPlatform();
  testing::writeFile(dir / "file", "");
  const SysResult<int> opened =
      platform.open(dir / "file", Access::READ_WRITE, false);
  ASSERT_TRUE(opened.ok());

  // A file size limit of 4 bytes stands in for a medium that fills up.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; once it is ignored, the oversized write fails with EFBIG
  // instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const SysResult<std::size_t> put =
      platform.pwrite(opened.value, textBytes("ABCDEFGH"), 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  // The system first takes 4 of the 8 bytes as a short write and refuses the next attempt, so
  // getting both an error and a count means the seam carried on after the short write.
  EXPECT_EQ(put.error, EFBIG);
  EXPECT_EQ(put.value, 4u);
  EXPECT_EQ(testing::readFile(dir / "file"), "ABCD");
  EXPECT_TRUE(platform.close(opened.value).ok());
}

TEST(PosixPlatformTest, WriteStdoutReportsTheRefusal) {
  // Text still buffered must reach the real standard output before the descriptor is switched, or
  // it would be lost to /dev/full.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_EQ(::dup2(full, STDOUT_FILENO), STDOUT_FILENO);
  const SysResult<void> written = systemPlatform().writeStdout(textBytes("x"));
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(full);

  EXPECT_EQ(written.error, ENOSPC);
}

// A fatal signal that finds bytes to write and a pipe nobody reads gives
// up on them and ends the process as the signal would, with the terminal's
// bytes tried too.
TEST(PosixPlatformTest, AFatalSignalGivesUpOnAnOutputNobodyReads) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string fill(4096, 'f');
  ASSERT_EQ(::write(ends[1], fill.data(), fill.size()), 4096);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    static const std::string collected = "badmark:SPAMMER\r\n";
    static const std::atomic<std::size_t> used{collected.size()};
    Platform& platform = systemPlatform();
    platform.writeOnFatalSignalFirst(textBytes(collected), used);
    platform.writeOnFatalSignal(textBytes("\x1b[r"));
    ::raise(SIGTERM);
    ::_exit(0);
  }
  const int status = testing::awaitEnd(pid, 10);
  ::close(ends[0]);
  ::close(ends[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// Two names of one file are one file to sameFile, and two files are two;
// a directory syncs, a missing one is refused.
TEST(PosixPlatformTest, FilesAreKnownByIdentityAndDirectoriesSync) {
  TempDir dir;
  testing::writeFile(dir / "a", "x");
  testing::writeFile(dir / "b", "x");
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir / "soft").c_str()), 0);
  Platform& platform = systemPlatform();
  const auto status = [&](const char* name) {
    const SysResult<FileStatus> got = platform.pathStatus(dir / name);
    EXPECT_EQ(got.error, 0) << name;
    return got.value;
  };
  EXPECT_TRUE(sameFile(status("a"), status("hard")));
  EXPECT_TRUE(sameFile(status("a"), status("soft")));
  // Both files hold the same byte, so equal size and contents do not make them one file.
  EXPECT_FALSE(sameFile(status("a"), status("b")));
  EXPECT_FALSE(sameFile(FileStatus{}, FileStatus{}));

  EXPECT_EQ(platform.syncDirectory(dir.path()).error, 0);
  EXPECT_EQ(platform.syncDirectory(dir / "gone").error, ENOENT);
  std::uint8_t first[16] = {};
  std::uint8_t second[16] = {};
  // Both buffers start as zeros, so a call that filled nothing would leave them equal; 16 random
  // bytes agree by chance once in 2^128.
  ASSERT_EQ(platform.randomBytes(first).error, 0);
  ASSERT_EQ(platform.randomBytes(second).error, 0);
  EXPECT_FALSE(std::equal(std::begin(first), std::end(first), second));
}

}  // namespace
}  // namespace badmark
