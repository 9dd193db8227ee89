// A run started with standard handles closed: the files it opens take the
// lowest free descriptors, and no line meant for standard output may land
// in a base.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using sample::Message;
using testing::readFile;
using testing::TempDir;

// Runs the built program in `dir` with each standard handle open or shut;
// open ones go to /dev/null. Returns the exit status, -1 after a signal.
int runWithClosed(const std::string& dir, bool stdinOpen, bool stdoutOpen,
                  bool stderrOpen) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const bool open[] = {stdinOpen, stdoutOpen, stderrOpen};
    for (int fd = 0; fd < 3; ++fd) {
      ::close(fd);
      if (open[fd]) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull != fd) {
          dup2(devNull, fd);
          ::close(devNull);
        }
      }
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(BADMARK_BINARY, BADMARK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ClosedHandles, NoOutputReachesABase) {
  struct Case {
    const char* name;
    bool stdinOpen, stdoutOpen, stderrOpen;
  };
  const Case cases[] = {
      {"stdout closed", true, false, true},
      {"stdin and stdout closed", false, false, true},
      {"all three closed", false, false, false},
      {"stdin and stderr closed", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    sample::writeBoard(
        dir.path(), "SMITH\r\n",
        sample::makeBase(3, {{2, "ALICE", "X"}, {3, "SMITH", "Y"}}));
    const std::string messages = readFile(dir / "msgs");
    const std::string index = readFile(dir / "msgs.ndx");

    // The marks are made; the lines a closed output lost fail the run.
    EXPECT_EQ(
        runWithClosed(dir.path(), c.stdinOpen, c.stdoutOpen, c.stderrOpen),
        c.stdoutOpen ? 0 : 80);

    std::string marked = messages;
    marked[2 * 128 + 120] = '\xE2';  // message 3 stands in record 3
    EXPECT_EQ(readFile(dir / "msgs"), marked);
    std::string killed = index;
    killed.replace(4, 4, "\x00\x00\xC0\x82", 4);  // -3
    EXPECT_EQ(readFile(dir / "msgs.ndx"), killed);
  }
}

}  // namespace
}  // namespace badmark
