#pragma once

namespace badmark {

class Console;
struct Options;

// Exit status of an undo that left some marks in place because their base
// no longer holds what the mark wrote.
inline constexpr int EXIT_UNDO_INCOMPLETE = 3;

// Takes back the marks recorded in the journal `options.undo`, newest
// first, each only where its base still holds exactly what the mark wrote;
// with `options.undoNames`, only the marks made for those names. Each
// restored mark gets one line on the console and an undo record in the
// journal, so a second undo restores nothing more. Never returns.
[[noreturn]] void runUndo(const Options& options, Console& console);

}  // namespace badmark
