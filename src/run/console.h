#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/run_context.h"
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
class Console final : public RunTerminal {
 public:
  // Fixes the route and the size from what `platform` says of standard
  // output and TERM now, and whether the run is interactive; `plain` takes
  // the redirected route on a terminal too. Writes nothing.
  explicit Console(Platform& platform, bool plain = false);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() override;

  // Arms the writing of the collected output for fatal signals and makes
  // this the run's terminal for every end of the run. Screen route: also
  // arms the restore for fatal and stop signals, then sets up the
  // terminal's scroll region and autowrap.
  void prepareTerminal();
  // Puts back what prepareTerminal changed; later calls do nothing.
  void restoreTerminal() override;
  bool interactive() const override { return interactive_; }
  // On the screen route, with standard error the terminal too, the next
  // line goes below the notice.
  void noticeWritten() override;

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
  RunContext& run_;
  ConsoleModel model_;
  const bool interactive_;
  bool prepared_ = false;
  // Standard error is the terminal drawn on.
  bool noticesMoveCursor_ = false;
  // A notice was written on the terminal since the last line.
  bool noticed_ = false;
};

}  // namespace badmark
