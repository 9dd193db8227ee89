#include "errors/run_context.h"

#include <string>

#include "platform/platform.h"

namespace badmark {

RunContext& runContext() {
  static RunContext context;
  return context;
}

void noticeNow(std::string_view text) {
  RunContext& context = runContext();
  if (context.quiet) return;
  flushOutput();
  // A notice that cannot be written is lost: it only tells of a wait.
  context.platform->writeStderr(
      textBytes("badmark: " + std::string(text) + "\n"));
  if (context.afterNotice) context.afterNotice();
}

}  // namespace badmark
