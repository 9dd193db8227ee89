#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/console_model.h"

namespace badmark {

class Platform;

// The line printer through which every line of the run is shown. Standard
// output that is a terminal gets the screen route, drawn there through
// VT100 sequences, each line in one write as it ends; anything else, and a
// terminal whose TERM is unset, empty or "dumb", gets the redirected route,
// a plain byte stream 80 columns wide. Both collect their bytes in the run
// context's CollectedOutput, which writes them before anything they tell of
// is done. Nothing here fails: lost writes go unnoticed.
class Console {
 public:
  // Fixes the route and the size from what `platform` says of standard
  // output and TERM now; `plain` takes the redirected route on a terminal
  // too. Writes nothing.
  explicit Console(Platform& platform, bool plain = false);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Arms the writing of the collected output for fatal signals. Screen
  // route: also arms the restore for fatal and stop signals and for every
  // end of the run, then sets up the terminal's scroll region and autowrap.
  void prepareTerminal();
  // Puts back what prepareTerminal changed; later calls do nothing.
  void restoreTerminal();

  void clearScreen();
  void printText(std::string_view text, Separator separator);
  void printNumber(std::int32_t value, Separator separator);
  // Writes what is collected now, in one write.
  void flush();

  const ConsoleModel& model() const { return model_; }

 private:
  // After a stop and continuation, or a notice on standard error: the
  // bytes that take the drawing below what was printed meanwhile.
  // Otherwise none.
  std::string resumed();
  void emit(const std::string& bytes);

  Platform& platform_;
  ConsoleModel model_;
  bool prepared_ = false;
  bool registered_ = false;
  // A notice was written on the terminal since the last line.
  bool noticed_ = false;
};

}  // namespace badmark
