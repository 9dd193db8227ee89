// The run and another process on the same board: record locks held by
// others stop the run before it writes to that base, the run's own locks
// refuse others, and no flock is taken or waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "reliability/board.h"
#include "support/files.h"
#include "support/lock_holder.h"

namespace badmark {
namespace {

using testing::Call;
using testing::Files;
using testing::LockHolder;
using testing::LockKind;
using testing::TempDir;
using testing::TestPlatform;

TEST(LockingTest, ALockHeldByAnotherProcessStopsTheRunBeforeThatBase) {
  struct Case {
    const char* name;
    const char* path;
    LockKind hold;
    int status;
    bool firstDone;  // the first base is marked before the run stops
  };
  const Case cases[] = {
      {"read lock on a message file", "first", LockKind::SETLK_READ, 70, false},
      {"write lock on a message file", "first", LockKind::SETLK_WRITE, 70,
       false},
      {"OFD read lock on an index", "first.ndx", LockKind::OFD_READ, 70, false},
      {"OFD write lock on an index", "first.ndx", LockKind::OFD_WRITE, 70,
       false},
      {"read lock on the second base", "second", LockKind::SETLK_READ, 70,
       true},
      {"OFD write lock on the second index", "second.ndx", LockKind::OFD_WRITE,
       70, true},
      {"write lock on the name list", "NITS", LockKind::SETLK_WRITE, 70, false},
      {"read lock on the name list is shared", "NITS", LockKind::OFD_READ, 0,
       true},
      {"flock is not ours to wait for", "first", LockKind::FLOCK, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    LockHolder holder(dir / c.path, c.hold);
    ASSERT_TRUE(holder.held());
    testing::expectRunBesideAHolder(dir, c.status, c.firstDone);
  }
}

// The check shares its bases with other readers, as a dry run does: a
// writer's lock refuses it (70), a reader's does not, and nothing changes.
TEST(LockingTest, TheCheckReadsBesideReadersAndIsRefusedByWriters) {
  struct Case {
    const char* name;
    const char* path;
    LockKind hold;
    int status;
  };
  const Case cases[] = {
      {"write lock on a message file", "first", LockKind::SETLK_WRITE, 70},
      {"OFD write lock on an index", "second.ndx", LockKind::OFD_WRITE, 70},
      {"read lock on a message file", "first", LockKind::SETLK_READ, 0},
      {"OFD read lock on an index", "first.ndx", LockKind::OFD_READ, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    const Files before = testing::snapshot(dir.path());
    LockHolder holder(dir / c.path, c.hold);
    ASSERT_TRUE(holder.held());
    const testing::ProgramRun run =
        testing::runProgram(dir.path(), {"--check"});
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    if (c.status != 0) {
      EXPECT_NE(run.output.find("\r\nPermission denied in module FELDOR15"),
                std::string::npos);
    }
    EXPECT_EQ(testing::snapshot(dir.path()), before);
  }
}

// From another process, the outcome of each lock attempt on `path`, in
// the order of LockKind: 'R' refused, 'G' granted.
std::string attemptsFromAnotherProcess(const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string seen;
    for (LockKind hold :
         {LockKind::SETLK_READ, LockKind::SETLK_WRITE, LockKind::OFD_READ,
          LockKind::OFD_WRITE, LockKind::FLOCK}) {
      // A descriptor of its own: the inherited ones share the run's locks.
      const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      seen += fd >= 0 && testing::takeLock(fd, hold) == 0 ? 'G' : 'R';
      ::close(fd);
    }
    const bool sent = ::write(out[1], seen.data(), seen.size()) ==
                      static_cast<ssize_t>(seen.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(out[1]);
  std::string seen(8, '\0');
  const ssize_t n = ::read(out[0], seen.data(), seen.size());
  seen.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return seen;
}

TEST(LockingTest, WhileTheRunHoldsABaseOthersAreRefusedRecordLocksOnly) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  std::string messageFile, indexFile;
  platform.onCall([&](Call call, const std::string& path) {
    // The first mark: both files of the first base are open and held.
    if (call != Call::PWRITE || !messageFile.empty()) return;
    messageFile = attemptsFromAnotherProcess(dir / "first");
    indexFile = attemptsFromAnotherProcess(dir / "first.ndx");
    EXPECT_EQ(path, "first");
  });
  EXPECT_EQ(testing::runBoard(dir, platform), 0);
  // Every record lock refused, flock granted: the run holds no flock.
  EXPECT_EQ(messageFile, "RRRRG");
  EXPECT_EQ(indexFile, "RRRRG");
  EXPECT_EQ(testing::snapshot(dir.path()), testing::boardAfterARun());
}

}  // namespace
}  // namespace badmark
