// Standard output that does not take the bytes when they are written: a
// pipe nobody reads keeps no caught signal from ending the run, and a pipe
// left non-blocking by whoever made it loses no line. The child is watched
// through /proc until it sleeps on the pipe; nothing is ordered by time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::readFile;
using testing::TempDir;

// Two bases, each a batch of marks: "msgs" marks messages 2 and 3 (records
// 2 and 3, entries 1 and 2), "more" marks message 2.
void writeTwoMarkBoard(const TempDir& dir) {
  sample::writeBoard(
      dir.path(), "SPAMMER\r\n",
      sample::makeBase(3, {{2, "SPAMMER", "X"}, {3, "SPAMMER", "Y"}}));
  sample::writeBase(dir / "more", sample::makeBase(2, {{2, "SPAMMER", "Z"}}));
  testing::writeFile(dir / "MSGBASES", "msgs\r\nmore\r\n");
}

// badmark in `dir` with `out` as its standard output, standard input and
// error on the null device, and the signals as a shell leaves them.
pid_t start(const TempDir& dir, int out) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int devNull = ::open("/dev/null", O_RDWR);
  ::dup2(devNull, 0);
  ::dup2(out, 1);
  ::dup2(devNull, 2);
  if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
  ::execl(BADMARK_BINARY, BADMARK_BINARY, static_cast<char*>(nullptr));
  ::_exit(127);
}

// A file of /proc, or nothing where it cannot be read.
std::string readProc(const std::string& path) {
  try {
    return readFile(path);
  } catch (const std::runtime_error&) {
    return "";
  }
}

// Whether `pid` waits now in one of the system calls `calls`; where the
// system does not tell, whether it sleeps. False once it has ended.
bool waitingIn(pid_t pid, std::initializer_list<long> calls) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = readProc(proc + "/stat");
  const std::size_t at = stat.rfind(')');
  if (at == std::string::npos || at + 2 >= stat.size() || stat[at + 2] != 'S') {
    return false;
  }
  const std::string call = readProc(proc + "/syscall");
  if (call.empty()) return true;
  const long number = std::strtol(call.c_str(), nullptr, 10);
  return std::find(calls.begin(), calls.end(), number) != calls.end();
}

void awaitWaitingIn(pid_t pid, std::initializer_list<long> calls) {
  while (!waitingIn(pid, calls)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      FAIL() << "the run ended instead of waiting for its output";
    }
    ::sched_yield();
  }
}

// A pipe with room for `room` bytes more: one page, the rest filled.
void makeFullPipe(int (&ends)[2], std::size_t room) {
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
  const std::string fill(4096 - room, 'f');
  ASSERT_EQ(::write(ends[1], fill.data(), fill.size()),
            static_cast<ssize_t>(fill.size()));
}

// The bytes a run of the board prints when its output is read.
std::string outputOfUnblockedRun() {
  TempDir twin;
  writeTwoMarkBoard(twin);
  const testing::ProgramRun run = testing::runProgram(twin.path());
  EXPECT_EQ(run.exitStatus, 0);
  return run.output;
}

TEST(BlockedOutputTest, ACaughtSignalEndsARunWhoseOutputIsNeverRead) {
  struct Case {
    const char* name;
    int signal;
    // Where the run is held up: at its first byte, or at the first base's
    // mark lines, with its header figures taken.
    bool atMarkLine;
  };
  const Case cases[] = {
      {"SIGTERM at the first byte", SIGTERM, false},
      {"SIGTERM at the first mark's line", SIGTERM, true},
      {"SIGINT at the first mark's line", SIGINT, true},
      {"SIGHUP at the first mark's line", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeTwoMarkBoard(dir);
    const std::string shown = outputOfUnblockedRun();
    const std::size_t figures = shown.find("badmark:");
    ASSERT_NE(figures, std::string::npos);
    const std::string messages = readFile(dir / "msgs");
    const std::string index = readFile(dir / "msgs.ndx");
    const std::string more = readFile(dir / "more");
    const std::string moreIndex = readFile(dir / "more.ndx");

    int pipe[2];
    makeFullPipe(pipe, c.atMarkLine ? figures : 0);
    const pid_t pid = start(dir, pipe[1]);
    ASSERT_GT(pid, 0);
    awaitWaitingIn(pid, {SYS_write});
    // The first base's writes come before its lines.
    EXPECT_EQ(readFile(dir / "msgs.ndx") != index, c.atMarkLine);
    ::kill(pid, c.signal);
    const int status = testing::awaitEnd(pid, 10);
    ::close(pipe[0]);
    ::close(pipe[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // The first base's marks whole, or none; never the second base's.
    std::string marked = messages;
    std::string killed = index;
    if (c.atMarkLine) {
      marked[128 + 120] = '\xE2';      // record 2's status byte
      marked[2 * 128 + 120] = '\xE2';  // record 3's
      const auto two = sample::encodeWhole(-2);
      const auto three = sample::encodeWhole(-3);
      killed = std::string(two.begin(), two.end()) +
               std::string(three.begin(), three.end());
    }
    EXPECT_EQ(readFile(dir / "msgs"), marked);
    EXPECT_EQ(readFile(dir / "msgs.ndx"), killed);
    EXPECT_EQ(readFile(dir / "more"), more);
    EXPECT_EQ(readFile(dir / "more.ndx"), moreIndex);
  }
}

TEST(BlockedOutputTest, ANonBlockingOutputThatIsFullIsWaitedFor) {
  TempDir dir;
  writeTwoMarkBoard(dir);
  const std::string shown = outputOfUnblockedRun();
  int pipe[2];
  makeFullPipe(pipe, 0);
  ASSERT_EQ(::fcntl(pipe[1], F_SETFL, O_NONBLOCK), 0);
  const pid_t pid = start(dir, pipe[1]);
  ASSERT_GT(pid, 0);
  ::close(pipe[1]);
  // Its first write found the pipe full: it waits for it to drain.
#ifdef SYS_poll
  awaitWaitingIn(pid, {SYS_poll, SYS_ppoll});
#else
  awaitWaitingIn(pid, {SYS_ppoll});
#endif
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  const int status = testing::awaitEnd(pid, 10);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output, std::string(4096, 'f') + shown);
}

}  // namespace
}  // namespace badmark
