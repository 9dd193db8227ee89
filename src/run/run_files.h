#pragma once

#include <string>

#include "fileio/file_claim.h"
#include "fileio/listed_files.h"

namespace badmark {

struct Options;

// The lists and every base they name, found as a run finds them (after
// -C and --drive); a list or a base that is missing is left out, and
// nothing is printed or ended.
RunFiles findRunFiles(const Options& options, const std::string& cwd);

}  // namespace badmark
