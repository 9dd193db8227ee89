#include "run/start_up.h"

#include <gtest/gtest.h>

#include <string>

#include "errors/run_context.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::ScopedRun;
using testing::TestPlatform;

// Only a run that can read a key from its terminal without being stopped
// is interactive, whichever route the console takes there.
TEST(StartUpTest, InteractiveNeedsBothTerminalsAndTheForeground) {
  struct Case {
    const char* name;
    bool in, out, foreground;
    bool want;
    std::string term = "xterm";
  };
  const Case cases[] = {
      {"both terminals, foreground", true, true, true, true},
      {"both terminals, background", true, true, false, false},
      {"input redirected", false, true, true, false},
      {"output redirected", true, false, true, false},
      {"a terminal drawn as a stream", true, true, true, true, "dumb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.terminalIn = c.in;
    platform.terminalOut = c.out;
    platform.foreground = c.foreground;
    platform.environmentVariables["TERM"] = c.term;
    ScopedRun run(platform);
    ASSERT_NE(runContext().terminal, nullptr);
    EXPECT_EQ(runContext().terminal->interactive(), c.want);
  }
}

}  // namespace
}  // namespace badmark
