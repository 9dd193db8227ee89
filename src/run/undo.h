#pragma once

namespace badmark {

class Console;
struct Options;

// Exit status of an undo that left some marks in place (their base no
// longer holds what the mark wrote, or is not the base the journal names),
// or found lines of the journal damaged.
inline constexpr int EXIT_UNDO_INCOMPLETE = 3;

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
