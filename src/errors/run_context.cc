#include "errors/run_context.h"

#include <string>

#include "platform/platform.h"

namespace badmark {

RunContext& runContext() {
  static RunContext context;
  return context;
}

void noticeNow(std::string_view text, bool quiet) {
  if (quiet) return;
  RunContext& run = runContext();
  flushOutput();
  // A notice that cannot be written is lost: it only tells of a wait.
  run.platform->writeStderr(textBytes("badmark: " + std::string(text) + "\n"));
  if (run.terminal != nullptr) run.terminal->noticeWritten();
}

}  // namespace badmark
