#include "errors/output_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/run_context.h"
#include "reliability/board.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::TestPlatform;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return textBytes(text);
}

TEST(CollectedOutputTest, BytesLeaveInOneWriteInTheirOrder) {
  TestPlatform platform;
  CollectedOutput output;
  output.armFatalSignals(platform);
  output.add(platform, bytesOf("High Msg  :"));
  output.add(platform, bytesOf(" 9 \r\n"));
  EXPECT_EQ(platform.output(), "");
  // A signal now writes what is collected, whole.
  EXPECT_EQ(platform.collectedAtSignal(), "High Msg  : 9 \r\n");
  output.flush(platform);
  output.flush(platform);
  EXPECT_EQ(platform.output(), "High Msg  : 9 \r\n");
  EXPECT_EQ(platform.stdoutWrites(), 1);
  EXPECT_EQ(platform.collectedAtSignal(), "");
}

TEST(CollectedOutputTest, AFullCollectionIsWrittenBeforeMoreIsAdded) {
  TestPlatform platform;
  CollectedOutput output;
  const std::string most(CollectedOutput::CAPACITY - 2, 'a');
  output.add(platform, bytesOf(most));
  output.add(platform, bytesOf("bcd"));
  EXPECT_EQ(platform.output(), most);
  const std::string huge(CollectedOutput::CAPACITY + 1, 'e');
  output.add(platform, bytesOf(huge));
  EXPECT_EQ(platform.output(), most + "bcd" + huge);
  output.flush(platform);
  EXPECT_EQ(platform.stdoutWrites(), 3);
}

// Every line is out before the next batch of marks is written, the
// batch's own lines right after it, and a run of the board writes
// standard output once per batch and a few times more, not once per byte.
TEST(CollectedOutputTest, EveryLineIsOutBeforeTheNextFileChange) {
  testing::TempDir dir;
  testing::writeBoard(dir);
  testing::RecordingPlatform platform;
  ASSERT_EQ(testing::runBoard(dir, platform), 0);
  const std::string& output = platform.output();
  int writes = 0;
  for (const testing::LoggedCall& call : platform.calls()) {
    if (call.call != Call::PWRITE) continue;
    ++writes;
    // Each base's marks are one batch: what is out is everything up to
    // the base's own figures, whole.
    const std::string before = output.substr(0, call.outputBefore);
    const std::size_t last = before.rfind("\r\n", before.size() - 3) + 2;
    EXPECT_TRUE(before.compare(last, 11, "Ttl Callrs:") == 0) << before;
    EXPECT_EQ(before.substr(before.size() - 2), "\r\n");
  }
  EXPECT_EQ(writes, 8);
  EXPECT_LE(platform.stdoutWrites(), 4 + 2 + 2);
}

}  // namespace
}  // namespace badmark
