#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace badmark {

// How long a lock that another process holds is tried again; 0: not at
// all, the first refusal stands.
struct LockWait {
  std::int64_t milliseconds = 0;
  // The wait is not told on standard error (--quiet).
  bool quiet = false;
};

// What a claim came to: `refusal` is 0 when the file is claimed, else the
// run error number; `lockHeld` says that another process's lock refused
// it; `operation` and `reason` say what refused, for the diagnostic.
struct Claim {
  std::uint16_t refusal = 0;
  bool lockHeld = false;
  std::string operation;
  std::string reason;
};

// Claims a just-opened descriptor as a data file: it must be a regular file
// (a directory 75, a device or FIFO 68), and takes the non-blocking record
// lock `kind` on the whole of it. A lock held by another is asked for again,
// never waited for in the system, with pauses growing from 10 to 200 ms
// until `wait` has passed (then 70). A wait says once, on standard error,
// which file, `path`, it is for; a refusal after one names it. On a refusal
// the caller closes the descriptor and raises it, or skips the file.
Claim claimOpenedFile(int fd, LockKind kind, LockWait wait,
                      std::string_view path);

// " through the whole --wait of N seconds", or nothing for no wait: what a
// refused lock's words add when the run waited for it.
std::string waitedFor(LockWait wait);

}  // namespace badmark
