// The run's files are found once: a journaled run, which must know every
// file before it makes the journal, finds the lists where it read them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run/driver.h"
#include "run/options.h"
#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::TempDir;
using testing::TestPlatform;

std::string lastComponent(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

TEST(RunFilesTest, AJournaledRunOpensEachListOnceToFindItAndOnceToReadIt) {
  for (const bool journaled : {false, true}) {
    SCOPED_TRACE(journaled ? "journaled" : "plain");
    TempDir dir;
    sample::writeBoard(dir.path(), "SMITH\r\n",
                       sample::makeBase(1, {{1, "SMITH", "JONES", 0}}));
    TestPlatform platform;
    std::map<std::string, int> opens;
    platform.onCall([&](Call call, const std::string& path) {
      if (call == Call::OPEN) ++opens[lastComponent(path)];
    });
    Options options;
    if (journaled) options.journal = "journal";
    int status = 0;
    {
      testing::ScopedChdir here(dir.path());
      testing::ScopedRun run(platform);
      status =
          testing::exitStatusOf([&] { runDriver(options, run.console()); });
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(opens["NITS"], 2);
    EXPECT_EQ(opens["MSGBASES"], 2);
  }
}

}  // namespace
}  // namespace badmark
