#pragma once

#include <string>

namespace badmark {

// True when `path`, taken whole and as written, names a file that can be
// opened for reading now. Creates, changes and locks nothing, never blocks
// (a FIFO is opened without waiting for a writer) and never ends the run;
// a directory counts as absent.
bool fileExists(const std::string& path);

}  // namespace badmark
