#include "run/start_up.h"

#include <new>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/quoted_text.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/options.h"

namespace badmark {

void enterRunDirectory(const Options& options, Platform& platform) {
  if (!options.directory) return;
  const SysResult<void> entered = platform.changeDirectory(*options.directory);
  if (entered.ok()) return;
  platform.writeStderr(textBytes("badmark: cannot change directory to " +
                                 displayQuoted(*options.directory) + ": " +
                                 platform.describeError(entered.error) + "\n"));
  platform.exit(EXIT_USAGE);
}

void startUp(Platform& platform, Console& console) {
  RunContext& run = runContext();
  run = RunContext{};
  run.platform = &platform;
  // A reader that goes away must not end the run half-way through a base;
  // its lost bytes go unnoticed like any failed write.
  platform.ignoreBrokenPipe();
  // A write past a file-size limit is a full medium (61, reported, files
  // closed, terminal put back), not a silent end by signal.
  platform.ignoreFileSizeSignal();
  console.prepareTerminal();
  // Text memory used up is a numbered failure, not a crash.
  std::set_new_handler([] {
    std::set_new_handler(nullptr);
    raiseRunError(ERR_OUT_OF_STRING_SPACE, SourceLocation::current());
  });
}

}  // namespace badmark
