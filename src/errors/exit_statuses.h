#pragma once

#include <span>
#include <string_view>

namespace badmark {

// Exit statuses belong to the contract, as the run errors' numbers do:
// never renumber one, never reuse one.
inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_MISSING_FILE = 1;
// Help or version text that could not be written. It shares 1 with a
// missing file: the GNU tools' status for it, which scripts already see.
inline constexpr int EXIT_OUTPUT_FAILED = EXIT_MISSING_FILE;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_UNDO_INCOMPLETE = 3;
inline constexpr int EXIT_CHECK_PROBLEM = 4;
// Standard output could not be written in full; beyond every run error's
// number, so that the two are never confused.
inline constexpr int EXIT_OUTPUT_LOST = 80;
// The null device cannot stand in for a closed standard handle.
inline constexpr int EXIT_NO_STANDARD_HANDLES = 127;

// One status, or the run errors' range, with the line that the help text
// and the manual page give it.
struct ExitStatusRow {
  int first;
  int last;
  std::string_view line;
};

// Every exit status, in order; the help text is made from it and a test
// holds the manual page to it.
std::span<const ExitStatusRow> exitStatusTable();

}  // namespace badmark
