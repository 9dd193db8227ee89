#pragma once

#include "errors/exit_statuses.h"

namespace badmark {

class Console;
struct Options;

// Takes back the marks recorded in the journal `options.undo`, newest
// first, each only where its base still holds exactly what the mark wrote;
// with `options.undoNames`, only the marks made for those names. Each
// restored mark gets one line on the console and an undo record in the
// journal, so a second undo restores nothing more. Never returns.
[[noreturn]] void runUndo(const Options& options, Console& console);

}  // namespace badmark
