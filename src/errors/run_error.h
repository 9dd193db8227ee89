#pragma once

#include <cstdint>

#include "errors/exit_statuses.h"
#include "errors/source_location.h"

namespace badmark {

// Ends the run on a failure: writes the numbered report, naming the call at
// `where`, takes the end-of-run steps (closing every open file, then, when
// the run is interactive, the closing prompt and one key) and exits with
// the error number, or 255 for a number outside 1 to 255.
[[noreturn]] void raiseRunError(std::uint16_t number, SourceLocation where);

// The orderly end: the end-of-run steps, nothing written, then exit with
// `status` (EXIT_COMPLETE after the last base, EXIT_MISSING_FILE after a
// missing-file line).
[[noreturn]] void endRun(int status = EXIT_COMPLETE);

}  // namespace badmark
