#include <span>
#include <utility>

#include "errors/start_up.h"
#include "run/driver.h"
#include "run/options.h"

int main(int argc, char** argv) {
  badmark::Platform& platform = badmark::posixPlatform();
  platform.claimStandardHandles();
  // The command line is settled before any file or the terminal is touched.
  badmark::Options options = badmark::takeCommandLine(
      std::span<const char* const>(argv + 1, argv + argc), platform);
  badmark::startUp(platform);
  badmark::installOptions(std::move(options));
  badmark::runDriver();
}
