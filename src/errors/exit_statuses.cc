/*
 * Keeps the explanation of each exit status in one constant table and lends it out as a read-only
 * view.
 */
#include "errors/exit_statuses.h"

#include "errors/error_numbers.h"

namespace badmark {
namespace {

// Rows ascend without overlapping, and a single status has first equal to last. Only the run
// errors span a range: 63 falls within 5 to 76. A new run error outside those bounds needs them
// widened.
constexpr ExitStatusRow ROWS[] = {
    {EXIT_COMPLETE, EXIT_COMPLETE,
     "The run is complete: every base listed was scanned."},
    {EXIT_MISSING_FILE, EXIT_MISSING_FILE,
     "A list file or a base file is missing (its line was printed), or the "
     "text of --help or --version could not be written."},
    {EXIT_USAGE, EXIT_USAGE,
     "Usage error on the command line; nothing was opened."},
    {EXIT_UNDO_INCOMPLETE, EXIT_UNDO_INCOMPLETE,
     "An undo left some marks in place, or found lines of the journal "
     "damaged, each reported on standard error."},
    {EXIT_CHECK_PROBLEM, EXIT_CHECK_PROBLEM,
     "--check found a problem in a base."},
    {ERR_ILLEGAL_FUNCTION_CALL, ERR_PATH_NOT_FOUND,
     "The number of the run error that ended the run, reported on the last "
     "line of the output."},
    {EXIT_OUTPUT_LOST, EXIT_OUTPUT_LOST,
     "A write to standard output failed (not a reader that left), and a "
     "line on standard error says what was lost."},
    {EXIT_NO_STANDARD_HANDLES, EXIT_NO_STANDARD_HANDLES,
     "Standard input, output or error was closed and could not be opened on "
     "the null device."},
};

}  // namespace

// The span takes its length from the array and points at static storage, so it never dangles.
std::span<const ExitStatusRow> exitStatusTable() { return ROWS; }

}  // namespace badmark
