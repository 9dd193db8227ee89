#include "run/console.h"

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr int STDOUT_FD = 1;

ConsoleModel modelFor(Platform& platform, bool plain) {
  if (plain || !platform.isTerminal(STDOUT_FD) || !platform.showsScreen()) {
    return ConsoleModel(Route::REDIRECTED, REDIRECTED_WIDTH, FALLBACK_ROWS);
  }
  const SysResult<TerminalSize> size = platform.terminalSize(STDOUT_FD);
  // A terminal that reports no size is given the fallback one.
  if (!size.ok() || size.value.columns == 0 || size.value.rows == 0) {
    return ConsoleModel(Route::SCREEN, FALLBACK_COLUMNS, FALLBACK_ROWS);
  }
  return ConsoleModel(Route::SCREEN, size.value.columns, size.value.rows);
}

// A run in the background must not wait for a key: reading or setting the
// terminal there would stop it.
bool interactiveAt(Platform& platform) {
  return platform.isTerminal(0) && platform.isTerminal(STDOUT_FD) &&
         platform.inForeground(0) && platform.inForeground(STDOUT_FD);
}

}  // namespace

Console::Console(Platform& platform, bool plain)
    : platform_(platform),
      run_(runContext()),
      model_(modelFor(platform, plain)),
      interactive_(interactiveAt(platform)) {}

Console::~Console() {
  if (run_.terminal == this) run_.terminal = nullptr;
}

void Console::prepareTerminal() {
  // On either route a fatal signal writes the lines collected and not yet
  // written, and every end of the run asks this console.
  run_.output.armFatalSignals(platform_);
  run_.terminal = this;
  if (model_.route() != Route::SCREEN || prepared_) return;
  // Armed first, so that no moment exists in which the terminal is changed
  // and a signal would leave it so.
  platform_.writeOnFatalSignal(textBytes(ConsoleModel::restoreBytes()));
  // A stop puts the terminal back the same way; the continuation sets the
  // modes up again, and the next line goes below what the shell printed.
  platform_.writeOnContinue(textBytes(model_.continueBytes()));
  platform_.takeContinued();
  prepared_ = true;
  // A notice on the same terminal moves its cursor: the next line goes
  // below it, as after a stop.
  noticesMoveCursor_ = platform_.isTerminal(2);
  emit(model_.setUpBytes());
  flush();
}

void Console::restoreTerminal() {
  if (!prepared_) return;
  prepared_ = false;
  // A stop from here on must not set the screen route up again.
  platform_.writeOnContinue({});
  emit(ConsoleModel::restoreBytes());
  flush();
}

void Console::noticeWritten() {
  if (noticesMoveCursor_) noticed_ = true;
}

void Console::clearScreen() {
  // A redirected run leaves whatever terminal it was started from alone.
  if (model_.route() == Route::REDIRECTED) return;
  std::string out = resumed();
  model_.clearScreen(out);
  emit(out);
  flush();
}

void Console::printText(std::string_view text, Separator separator) {
  std::string out = resumed();
  model_.printItem(text, separator, out);
  emit(out);
  // A person watches the screen: each line is drawn as it ends.
  if (model_.route() == Route::SCREEN && separator == Separator::END_LINE) {
    flush();
  }
}

void Console::printNumber(std::int32_t value, Separator separator) {
  printText(numberItem(value), separator);
}

std::string Console::resumed() {
  std::string out;
  if (!prepared_) return out;
  // Both taken, so that neither is left to answer for a later line.
  const bool continued = platform_.takeContinued();
  const bool noticed = std::exchange(noticed_, false);
  if (continued || noticed) model_.resumeBelow(out);
  return out;
}

void Console::emit(const std::string& bytes) {
  run_.output.add(platform_, textBytes(bytes));
}

void Console::flush() { run_.output.flush(platform_); }

}  // namespace badmark
