/*
 * Drives claimOpenedFile against lock calls that are made to fail, and checks the refusal number,
 * the pauses, the notice and the count of attempts. Each case opens the same file on a fresh
 * platform, sets up the lock faults and then claims the open handle. The handle stays the test's
 * to close, whether the claim was granted or refused.
 */
#include "fileio/file_claim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::TempDir;
using testing::TestPlatform;

TEST(FileClaimTest, ARefusedLockIsAskedAgainWithGrowingPausesUntilTheWaitIsUp) {
  struct Case {
    const char* name;
    std::int64_t waitMs;
    int refusals;  // -1: every attempt
    int error;
    std::uint16_t want;
    // Pauses double from 10 ms up to a top of 200, and the last is cut to fit the wait: 10 + 20 +
    // 40 + 80 + 160 + 3 * 200 = 910, which leaves 90 of the 1000.
    std::vector<std::int64_t> sleeps;
    // Said once as the wait starts; what the refusal's words end with.
    bool notice = false;
    std::string reasonEnd = "";
    bool quiet = false;  // --quiet
  };
  const Case cases[] = {
      {"no wait: the first refusal stands",
       0,
       -1,
       EAGAIN,
       70,
       {},
       false,
       "by another process"},
      {"granted on the fourth attempt", 1000, 3, EAGAIN, 0, {10, 20, 40}, true},
      {"EACCES is a held lock too", 1000, 1, EACCES, 0, {10}, true},
      {"held throughout: 70 once the wait is up",
       1000,
       -1,
       EAGAIN,
       70,
       {10, 20, 40, 80, 160, 200, 200, 200, 90},
       true,
       " through the whole --wait of 1 second"},
      {"a refusal that is no lock is not retried", 1000, -1, EIO, 57, {}},
      {"quiet: waited for untold", 1000, 1, EAGAIN, 0, {10}, false, "", true},
  };
  TempDir dir;
  testing::writeFile(dir / "FILE", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    platform.fakeClock = true;
    testing::ScopedRun run(platform);
    if (c.refusals < 0) {
      // A count of 0 makes the rule fire on every lock call, not on none.
      platform.addFault({Call::LOCK, "*", 0, c.error});
    } else {
      // Each rule fires on the first lock call that the ones before it let
      // through.
      for (int i = 0; i < c.refusals; ++i) {
        platform.addFault({Call::LOCK, "*", 1, c.error});
      }
    }
    int attempts = 0;
    platform.onCall([&](Call call, const std::string&) {
      if (call == Call::LOCK) ++attempts;
    });
    const SysResult<int> opened =
        platform.open(dir / "FILE", Access::READ_WRITE, true);
    ASSERT_TRUE(opened.ok());
    const Claim claim =
        claimOpenedFile(opened.value, LockKind::EXCLUSIVE,
                        LockWait{c.waitMs, c.quiet}, "msgs/general");
    EXPECT_EQ(claim.refusal, c.want);
    // Only another's lock counts as held, for a caller that may skip it.
    EXPECT_EQ(claim.lockHeld, c.want == 70);
    EXPECT_EQ(platform.sleeps(), c.sleeps);
    EXPECT_EQ(platform.errors(),
              c.notice ? "badmark: msgs/general is locked by another process; "
                         "waiting up to 1 second for it\n"
                       : "");
    EXPECT_TRUE(claim.reason.ends_with(c.reasonEnd)) << claim.reason;
    // One attempt comes first and one follows each pause, so nine pauses mean ten attempts, the
    // last made when the whole wait has passed.
    EXPECT_EQ(attempts, static_cast<int>(c.sleeps.size()) + 1);
    platform.close(opened.value);
  }
}

}  // namespace
}  // namespace badmark
