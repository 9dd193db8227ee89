// Drives the console on whatever terminal it is started in, for the screen
// tests: `scroll N` prints N numbered lines, `bytes` prints a mark whose
// name holds high and control bytes, `signal [N]` prints a line and then
// dies of signal N (SIGTERM when none is given), `pause N` prints N
// numbered lines, waits until a file ".go" appears, and prints N more.
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/start_up.h"

int main(int argc, char** argv) {
  using badmark::Separator;
  badmark::Platform& platform = badmark::systemPlatform();
  badmark::Console console(platform);
  badmark::startUp(platform, console);
  console.clearScreen();
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "scroll" && argc > 2) {
    const int lines = std::stoi(argv[2]);
    for (int i = 1; i <= lines; ++i) {
      console.printText("line " + std::to_string(i), Separator::END_LINE);
    }
  } else if (mode == "bytes") {
    using namespace std::string_literals;
    console.printText("badmark:", Separator::NONE);
    console.printText(
        "\x80\x81\xB0\xDB\x01\x1B[2J\x9B"
        "7m\x07\x7F\x00Z"s,
        Separator::ZONE);
    console.printText("SYSOP", Separator::ZONE);
    console.printNumber(17, Separator::END_LINE);
  } else if (mode == "signal") {
    console.printText("before the signal", Separator::END_LINE);
    std::raise(argc > 2 ? std::stoi(argv[2]) : SIGTERM);
  } else if (mode == "pause" && argc > 2) {
    const int lines = std::stoi(argv[2]);
    for (int i = 1; i <= 2 * lines; ++i) {
      while (i == lines + 1 && ::access(".go", F_OK) != 0) ::usleep(10000);
      console.printText("line " + std::to_string(i), Separator::END_LINE);
    }
  }
  badmark::endRun();
}
