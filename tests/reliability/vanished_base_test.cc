// A base file that the probe found and that is gone when the run opens it
// ends the run as a file never found does: its missing-file line, exit 1,
// the marks of earlier bases kept, and no file created in its place.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "reliability/board.h"
#include "sample_base.h"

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

TEST(VanishedBaseTest, AFileGoneAtItsOpenEndsAsAMissingFile) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(testing::runBoard(cleanDir, clean), 0);
  const std::vector<std::size_t> opens = recordOpens(clean.calls());
  ASSERT_EQ(opens.size(), 4u) << "two files for each of two bases";

  enum class Way { OPEN_SAYS_GONE, REMOVED_AT_THE_OPEN };
  for (const Way way : {Way::OPEN_SAYS_GONE, Way::REMOVED_AT_THE_OPEN}) {
    for (const std::size_t callIndex : opens) {
      const std::string path = clean.calls()[callIndex].path;
      SCOPED_TRACE(
          std::string(way == Way::OPEN_SAYS_GONE ? "ENOENT" : "removed") +
          " at the open of " + path);
      TempDir dir;
      testing::writeBoard(dir);
      RecordingPlatform platform;
      int opensOfPath = 0;
      const std::string victim = dir / path;
      if (way == Way::OPEN_SAYS_GONE) {
        // The probe's open is the first of the path, the run's the second.
        platform.addFault({Call::OPEN, path, 2, ENOENT});
      } else {
        // Replaces the call log, which this case does not read.
        platform.onCall([&](Call call, const std::string& at) {
          if (call == Call::OPEN && at == path && ++opensOfPath == 2) {
            std::filesystem::remove(victim);
          }
        });
      }
      EXPECT_EQ(testing::runBoard(dir, platform), 1);

      Files want = original;
      for (const testing::LoggedWrite& w : clean.writes()) {
        if (w.callIndex < callIndex) testing::apply(want, w);
      }
      if (way == Way::REMOVED_AT_THE_OPEN) want.erase(path);
      EXPECT_EQ(testing::snapshot(dir.path()), want);
      EXPECT_EQ(platform.openAtExit(), std::vector<std::string>{});

      const std::size_t before = clean.calls()[callIndex].outputBefore;
      const std::string& output = platform.output();
      ASSERT_GE(output.size(), before);
      EXPECT_EQ(output.substr(0, before), clean.output().substr(0, before));
      EXPECT_EQ(output.substr(before),
                testing::upperText(path) + " file missing!\r\n");
    }
  }
}

// Windows refuses to remove or replace a file another process holds
// open, so the removal raced here cannot happen there.
#ifndef _WIN32
// The program itself beside another that keeps removing the index and
// putting a fresh copy back: each run either finds the index and makes its
// mark, or ends as for a missing index. None passes for a base with nothing
// to mark. A run marks the index it opened in place, so the next run starts
// only once that copy has been replaced: otherwise it would rightly find
// the message marked already.
TEST(VanishedBaseTest, ARunBesideARemovedIndexMarksOrEndsAsMissing) {
  TempDir dir;
  sample::writeBoard(dir.path(), "BAD\r\n",
                     sample::makeBase(1, {{1, "BAD", "", 0}}));
  const std::string index = testing::readFile(dir / "msgs.ndx");
  const std::string mark = "badmark:      BAD            1 \r\n";
  std::atomic<bool> done{false};
  std::atomic<unsigned> copiesPut{0};
  std::thread other([&] {
    for (unsigned turn = 0; !done.load(); ++turn) {
      std::remove((dir / "msgs.ndx").c_str());
      ::usleep(200 + (turn * 7919) % 900);
      testing::writeFile(dir / "ndx.new", index);
      std::rename((dir / "ndx.new").c_str(), (dir / "msgs.ndx").c_str());
      ++copiesPut;
      ::usleep(200 + (turn * 104729) % 900);
    }
  });
  int marked = 0, missing = 0;
  for (int run = 0; run < 150; ++run) {
    const testing::ProgramRun result = testing::runProgram(dir.path());
    // The copy counted next may have been put in before the run ended; the
    // one after it was put in later.
    const unsigned putBeforeTheEnd = copiesPut.load() + 1;
    while (copiesPut.load() <= putBeforeTheEnd) ::usleep(100);
    if (result.exitStatus == 1 &&
        result.output.ends_with("MSGS.NDX file missing!\r\n")) {
      ++missing;
    } else if (result.exitStatus == 0 &&
               result.output.find(mark) != std::string::npos) {
      ++marked;
    } else {
      ADD_FAILURE() << "run " << run << " ended " << result.exitStatus
                    << " showing:\n"
                    << result.output;
      break;
    }
  }
  done.store(true);
  other.join();
  RecordProperty("marked", marked);
  RecordProperty("missing", missing);
}
#endif

}  // namespace
}  // namespace badmark
