#pragma once

#include "errors/exit_statuses.h"

namespace badmark {

class Console;
struct Options;

// Takes back the marks recorded in the journal `options.undo`, newest
// first, each only in a base that the current MSGBASES lists and only where
// that base still holds exactly what the mark wrote; with
// `options.undoNames`, only the marks made for those names. Each message
// written back gets one line on the console, and each mark taken back an
// undo record in the journal, so a second undo restores nothing more. A
// mark that cannot be taken back is left alone with the reason on standard
// error, and the undo goes on. Never returns.
[[noreturn]] void runUndo(const Options& options, Console& console);

}  // namespace badmark
