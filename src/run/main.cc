#include <span>

#include "platform/platform.h"
#include "run/console.h"
#include "run/driver.h"
#include "run/options.h"
#include "run/start_up.h"

int main(int argc, char** argv) {
  badmark::Platform& platform = badmark::posixPlatform();
  platform.claimStandardHandles();
  // The command line is settled before any file or the terminal is touched.
  const badmark::Options options = badmark::takeCommandLine(
      std::span<const char* const>(argv + 1, argv + argc), platform);
  badmark::Console console(platform);
  badmark::startUp(platform, console);
  badmark::runDriver(options, console);
}
