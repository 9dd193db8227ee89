#include <span>
#include <string>
#include <vector>

#include "errors/exit_statuses.h"
#include "errors/run_context.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/options.h"
#include "run/start_up.h"
#include "run/undo.h"

int main(int argc, char** argv) {
  badmark::Platform& platform = badmark::systemPlatform();
  // Without them a base could become standard output: stop here.
  if (!platform.claimStandardHandles().ok()) {
    platform.exit(badmark::EXIT_NO_STANDARD_HANDLES);
  }
  // The command line is settled before any file or the terminal is touched.
  const std::vector<std::string> arguments = platform.arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& a : arguments) pointers.push_back(a.c_str());
  const badmark::Options options = badmark::takeCommandLine(
      std::span<const char* const>(pointers), platform);
  // Before anything is opened, so every relative name starts from there.
  badmark::enterRunDirectory(options, platform);
  // A check's report and JSON Lines are lines below what the terminal
  // shows: setting the screen up would home the cursor and draw it over the
  // shell's lines.
  badmark::Console console(platform, options.check || options.json);
  badmark::startUp(platform, console);
  if (options.undo) badmark::runUndo(options, console);
  badmark::runDriver(options, console);
}
