#pragma once

#include <string>

#include "fileio/path_resolution.h"

namespace badmark {

// True when `path`, taken whole and as written, names a file that can be
// opened for reading now. Creates, changes and locks nothing, never blocks
// (a FIFO is opened without waiting for a writer) and never ends the run;
// a directory counts as absent.
bool fileExists(const std::string& path);

// Resolves `name` as resolveName does and keeps the host path only when
// fileExists answers true for it. Every open of the file must then use that
// host path, so that the probe and the open always name the same file.
Resolution resolveExisting(const std::string& name, const DriveMap& drives,
                           const std::string& workingDirectory);

}  // namespace badmark
