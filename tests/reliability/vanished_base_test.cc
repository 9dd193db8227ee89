// A base file that the probe found and that is gone when the run opens it
// ends the run as a file never found does: its missing-file line, exit 1,
// the marks of earlier bases kept, and no file created in its place. A
// copy put there in that moment is the base the run opens and marks.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "reliability/board.h"

namespace badmark {
namespace {

using testing::Call;
using testing::Files;
using testing::RecordingPlatform;
using testing::TempDir;

// The record-file opens of a clean run: each OPEN of a path after the one
// of its probe, which closes the file again at once.
std::vector<std::size_t> recordOpens(
    const std::vector<testing::LoggedCall>& calls) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call != Call::OPEN) continue;
    const std::string& path = calls[i].path;
    if (path == "NITS" || path == "MSGBASES") continue;
    bool probedBefore = false;
    for (std::size_t j = 0; j < i; ++j) {
      probedBefore = probedBefore ||
                     (calls[j].call == Call::OPEN && calls[j].path == path);
    }
    if (probedBefore) out.push_back(i);
  }
  return out;
}

// Each way runs the whole board with one base file taken away, or put
// back anew, at the seam itself: after the probe found it, before the
// run's open reaches the system.
TEST(VanishedBaseTest, AFileGoneAtItsOpenEndsAsAMissingFile) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(testing::runBoard(cleanDir, clean), 0);
  const Files done = testing::snapshot(cleanDir.path());
  const std::vector<std::size_t> opens = recordOpens(clean.calls());
  ASSERT_EQ(opens.size(), 4u) << "two files for each of two bases";

  enum class Way { OPEN_SAYS_GONE, REMOVED_AT_THE_OPEN, REPLACED_AT_THE_OPEN };
  const struct {
    Way way;
    const char* name;
  } ways[] = {{Way::OPEN_SAYS_GONE, "ENOENT"},
              {Way::REMOVED_AT_THE_OPEN, "removed"},
              {Way::REPLACED_AT_THE_OPEN, "replaced by a copy"}};
  for (const auto& each : ways) {
    // A plain copy: clang 14 cannot capture a structured binding.
    const Way way = each.way;
    for (const std::size_t callIndex : opens) {
      const std::string path = clean.calls()[callIndex].path;
      SCOPED_TRACE(std::string(each.name) + " at the open of " + path);
      TempDir dir;
      testing::writeBoard(dir);
      RecordingPlatform platform;
      int opensOfPath = 0;
      bool changedAtTheOpen = false;
      const std::string victim = dir / path;
      if (way == Way::OPEN_SAYS_GONE) {
        // The probe's open is the first of the path, the run's the second.
        platform.addFault({Call::OPEN, path, 2, ENOENT});
      } else {
        // Replaces the call log, which this case does not read.
        platform.onCall([&](Call call, const std::string& at) {
          if (call != Call::OPEN || at != path || ++opensOfPath != 2) return;
          // The probe saw the file; the open will not.
          ASSERT_TRUE(std::filesystem::exists(victim));
          ASSERT_TRUE(std::filesystem::remove(victim));
          if (way == Way::REPLACED_AT_THE_OPEN) {
            testing::writeFile(victim, original.at(path));
          }
          changedAtTheOpen = true;
        });
      }
      const int status = testing::runBoard(dir, platform);
      if (way != Way::OPEN_SAYS_GONE) {
        ASSERT_TRUE(changedAtTheOpen)
            << "the run opened " << path << " " << opensOfPath << " times";
      }
      EXPECT_EQ(platform.openAtExit(), std::vector<std::string>{});
      if (way == Way::REPLACED_AT_THE_OPEN) {
        // The copy is the base now, and the run marks it as it would have
        // marked the file it replaced.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(platform.output(), clean.output());
        EXPECT_EQ(testing::snapshot(dir.path()), done);
        continue;
      }
      EXPECT_EQ(status, 1);

      Files want = original;
      for (const testing::LoggedWrite& w : clean.writes()) {
        if (w.callIndex < callIndex) testing::apply(want, w);
      }
      if (way == Way::REMOVED_AT_THE_OPEN) want.erase(path);
      EXPECT_EQ(testing::snapshot(dir.path()), want);

      const std::size_t before = clean.calls()[callIndex].outputBefore;
      const std::string& output = platform.output();
      ASSERT_GE(output.size(), before);
      EXPECT_EQ(output.substr(0, before), clean.output().substr(0, before));
      EXPECT_EQ(output.substr(before),
                testing::upperText(path) + " file missing!\r\n");
    }
  }
}

}  // namespace
}  // namespace badmark
