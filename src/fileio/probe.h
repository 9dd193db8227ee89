#pragma once

#include <string>

#include "fileio/path_resolution.h"

namespace badmark {

// True when `path`, taken whole and as written, names a file that can be
// opened for reading now. Creates, changes and locks nothing, never blocks
// (a FIFO is opened without waiting for a writer) and never ends the run;
// a directory counts as absent.
bool fileExists(const std::string& path);
// Why fileExists answers false: the errno of the refused open or status,
// EISDIR for a directory, ENOENT for an empty path; 0 when it exists.
int probeRefusal(const std::string& path);

// Resolves `name` as resolveName does and keeps the host path only when
// fileExists answers true for it; otherwise the refusal is kept. Every open of
// the file must then use that host path, so that the probe and the open always
// name the same file.
Resolution resolveExisting(const std::string& name, const DriveMap& drives,
                           const std::string& workingDirectory);

}  // namespace badmark
