/*
 * Checks what a descriptor refers to, then polls for its lock until it is granted, refused for
 * another reason or out of time. A refusal comes back as a Claim instead of being raised, and the
 * descriptor is left open either way. The status check comes before the lock, so a directory or
 * device is never locked.
 */
#include "fileio/file_claim.h"

#include <algorithm>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/errno_map.h"
#include "fileio/file_failure.h"
#include "fileio/quoted_text.h"

namespace badmark {
namespace {

// A board that locks around its own reads and writes lets go within
// milliseconds; the pauses stay short for it and grow for a longer hold.
constexpr std::int64_t FIRST_PAUSE_MS = 10;
constexpr std::int64_t LONGEST_PAUSE_MS = 200;

std::string secondsOf(LockWait wait) {
  // Rounds down: 1999 ms reads as "1 second".
  const std::int64_t seconds = wait.milliseconds / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string waitedFor(LockWait wait) {
  if (wait.milliseconds <= 0) return "";
  return " through the whole --wait of " + secondsOf(wait);
}

Claim claimOpenedFile(int fd, LockKind kind, LockWait wait,
                      std::string_view path) {
  Platform& platform = sys();
  const SysResult<FileStatus> status = platform.status(fd);
  if (!status.ok()) {
    return {ERR_PATH_FILE_ACCESS, false, "open", openReason(status.error)};
  }
  if (status.value.kind == FileKind::DIRECTORY) {
    return {ERR_PATH_FILE_ACCESS, false, "open", "is a directory"};
  }
  if (status.value.kind != FileKind::REGULAR) {
    return {ERR_DEVICE_UNAVAILABLE, false, "open",
            "is a device or a FIFO, not a file"};
  }
  // The 0 is never compared, since without a wait the loop returns on the first refusal.
  const std::int64_t deadline =
      wait.milliseconds > 0
          ? platform.monotonicMilliseconds() + wait.milliseconds
          : 0;
  std::int64_t pause = FIRST_PAUSE_MS;
  for (;;) {
    const int error = platform.lock(fd, kind).error;
    if (error == 0) return {};
    if (!isLockConflict(error)) {
      return {transferNumber(error), false, "lock", transferReason(error)};
    }
    Claim held{transferNumber(error), true, "lock",
               transferReason(error) + waitedFor(wait)};
    if (wait.milliseconds <= 0) return held;
    const std::int64_t now = platform.monotonicMilliseconds();
    if (now >= deadline) return held;
    // Whoever watches sees all the run has said, and what it waits for.
    if (pause == FIRST_PAUSE_MS) {
      noticeNow(escapedBytes(path) + " is locked by another process; " +
                    "waiting up to " + secondsOf(wait) + " for it",
                wait.quiet);
    }
    flushOutput();
    // The last pause is cut to the time left, so one more try follows it. With a wait of 100 ms
    // the pauses are about 10, 20, 40 and 30.
    platform.sleepMilliseconds(std::min(pause, deadline - now));
    // Doubling also keeps the notice above to a single one, as the pause never returns to 10.
    pause = std::min(pause * 2, LONGEST_PAUSE_MS);
  }
}

}  // namespace badmark
