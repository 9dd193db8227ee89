// A mark under a real file-size limit: the write is refused like a full
// disk and the run ends through its report, not by SIGXFSZ.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"
#include "support/tmux_pane.h"

namespace badmark {
namespace {

using testing::TempDir;

// Messages 1 to 9 in records 2 to 10; only message 9, whose header starts
// at byte 1152, is marked.
void boardMarkingPastByte1024(const TempDir& dir) {
  std::vector<sample::Message> messages;
  for (std::int32_t n = 1; n <= 9; ++n) {
    messages.push_back({n, n == 9 ? "BAD" : "OK", "ALL", 0});
  }
  sample::writeBoard(dir.path(), "BAD\r\n", sample::makeBase(9, messages));
}

// badmark in `dir` under a file-size limit of `bytes`, with SIGXFSZ at its
// default action as a shell would leave it, output on a pipe.
testing::ProgramRun runLimited(const std::string& dir, rlim_t bytes) {
  return testing::runWithOutputPipe(dir, [bytes] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
  });
}

const std::string HEADER =
    "High Msg  : 9 \r\nLo Msg    : 1 \r\nActive Msg: 9 \r\n"
    "Ttl Callrs: 42 \r\n";

TEST(FileSizeLimitTest, AWritePastTheLimitIsADiskFull) {
  TempDir dir;
  boardMarkingPastByte1024(dir);
  const std::string messagesBefore = testing::readFile(dir / "msgs");
  const std::string indexBefore = testing::readFile(dir / "msgs.ndx");

  const testing::ProgramRun run = runLimited(dir.path(), 1024);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 61);
  EXPECT_EQ(testing::withLinesMasked(run.output),
            HEADER + "badmark:ALL   BAD            9 \r\n" +
                "\r\nDisk full in module FELDOR15 at address 0201:LLLL\r\n");
  // The refused header write left the base as it was, index included.
  EXPECT_EQ(testing::readFile(dir / "msgs"), messagesBefore);
  EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), indexBefore);
}

TEST(FileSizeLimitTest, TheScreenIsGivenBackAfterTheReport) {
  if (testing::tmuxMissing())
    GTEST_SKIP() << "tmux is not installed: the screen route is tested only in "
                    "a real terminal under tmux";
  TempDir dir;
  boardMarkingPastByte1024(dir);
  // `ulimit -f 1` is 512 or 1024 bytes, by shell; input from /dev/null
  // keeps the closing prompt away.
  testing::Pane pane(80, 25, dir,
                     "(ulimit -f 1; exec " + testing::quoted(BADMARK_BINARY) +
                         " < /dev/null)");
  ASSERT_EQ(pane.waitForExit(), 61);
  std::vector<std::string> rows = pane.rows();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(testing::withLinesMasked(rows[6]),
            "Disk full in module FELDOR15 at address 0201:LLLL");
  EXPECT_EQ(pane.query("#{scroll_region_upper},#{scroll_region_lower},"
                       "#{wrap_flag}"),
            "0,24,1");
}

}  // namespace
}  // namespace badmark
