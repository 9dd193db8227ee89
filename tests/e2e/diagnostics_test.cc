// The diagnostic lines on standard error: one per failure, naming the file
// as listed and on the host, the operation and the system's reason; the
// standard output is the same bytes with or without them.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "reliability/board.h"
#include "run/driver.h"
#include "run/options.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
using testing::TempDir;
using testing::TestPlatform;

struct Outcome {
  std::string output;
  std::string errors;
  int status;
};

Outcome runWith(const TempDir& dir, const std::optional<FaultRule>& fault,
                bool quiet) {
  TestPlatform platform;
  if (fault) platform.addFault(*fault);
  Options options;
  options.quiet = quiet;
  testing::ScopedChdir here(dir.path());
  testing::ScopedRun run(platform);
  const int status =
      testing::exitStatusOf([&] { runDriver(options, run.console()); });
  return {platform.output(), platform.errors(), status};
}

TEST(DiagnosticsTest, EachFailureNamesItsFileOperationAndReason) {
  struct Case {
    const char* name;
    const char* msgbases;  // nullptr: the board's
    bool removeNits;
    std::optional<FaultRule> fault;
    int status;
    std::string lastOutput;  // how standard output ends
    std::string errors;      // "@" stands for the board's directory
  };
  const Case cases[] = {
      {"missing list", nullptr, true, std::nullopt, 1, "NITS file missing!\r\n",
       "badmark: \"NITS\" not found; looked for NITS\n"},
      {"missing base, with its DOS reading", "first\r\nmsgs\\GONE\r\n", false,
       std::nullopt, 1, "MSGS\\GONE file missing!\r\n",
       "badmark: MSGBASES line 2: \"msgs\\GONE\" not found; looked for "
#ifdef _WIN32
       // Its DOS reading is the name as written, in the host's separator.
       "msgs\\GONE\n"},
#else
       "msgs\\GONE, msgs/GONE\n"},
#endif
      {"a warning, then the diagnostic", "first\r\ngone\nnext\r\n", false,
       std::nullopt, 1, "GONE\r\nNEXT file missing!\r\n",
       "badmark: MSGBASES line 2: \"gone\\x0Anext\" holds an LF; the list's "
       "first line ends at a CR, so only CR and CR LF end its lines\n"
       "badmark: MSGBASES line 2: \"gone\\x0Anext\" not found; looked for "
       "gone\\x0Anext\n"},
      {"probe out of descriptors", nullptr, false,
       FaultRule{.call = Call::OPEN,
                 .pathPattern = "first",
                 .nth = 1,
                 .error = EMFILE},
       1, "FIRST file missing!\r\n",
       "badmark: MSGBASES line 1: \"first\": first could not be checked: "
       "Too many open files\n"},
      {"locked base", nullptr, false,
       FaultRule{.call = Call::LOCK, .pathPattern = "first", .error = EAGAIN},
       70, "Permission denied in module FELDOR15 at address 0101:LLLL\r\n",
       "badmark: first (@/first): lock refused: locked by another process "
       "(run error 70)\n"},
      {"read-only base", nullptr, false,
       FaultRule{.call = Call::OPEN,
                 .pathPattern = "first",
                 .nth = 2,
                 .error = EACCES},
       75, "Path/File access error in module FELDOR15 at address 0101:LLLL\r\n",
       "badmark: first (@/first): open refused: Permission denied (run "
       "error 75)\n"},
      {"full disk", nullptr, false,
       FaultRule{.call = Call::PWRITE, .pathPattern = "first", .error = ENOSPC},
       61, "Disk full in module FELDOR15 at address 0201:LLLL\r\n",
       "badmark: first (@/first): write record 3 refused: No space left on "
       "device (run error 61)\n"},
      {"index written in part", nullptr, false,
       FaultRule{
           .call = Call::PWRITE, .pathPattern = "first.ndx", .shortCount = 1},
       61, "Disk full in module FELDOR15 at address 0201:LLLL\r\n",
       "badmark: first.ndx (@/first.ndx): write record 2 refused: the disk "
       "took 1 of 4 bytes (run error 61)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    if (c.removeNits) std::remove((dir / "NITS").c_str());
    if (c.msgbases) testing::writeFile(dir / "MSGBASES", c.msgbases);

    const Outcome quiet = runWith(dir, c.fault, true);
    TempDir again;
    testing::writeBoard(again);
    if (c.removeNits) std::remove((again / "NITS").c_str());
    if (c.msgbases) testing::writeFile(again / "MSGBASES", c.msgbases);
    const Outcome run = runWith(again, c.fault, false);

    std::string errors = c.errors;
    for (auto at = errors.find('@'); at != std::string::npos;
         at = errors.find('@')) {
      errors.replace(at, 1, again.path());
    }
    EXPECT_EQ(run.errors, errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(quiet.errors, "");
    EXPECT_EQ(quiet.status, c.status);
    EXPECT_EQ(run.output, quiet.output);
    const std::string shown = testing::withLinesMasked(run.output);
    ASSERT_GE(shown.size(), c.lastOutput.size());
    EXPECT_EQ(shown.substr(shown.size() - c.lastOutput.size()), c.lastOutput);
  }
}

}  // namespace
}  // namespace badmark
