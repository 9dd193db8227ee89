#pragma once

#include <cstdint>

#include "errors/open_files.h"
#include "fileio/list_warnings.h"
#include "fileio/path_resolution.h"

namespace badmark {

class Console;
class Platform;

// The run's only global state. main installs it before the driver starts;
// each test installs a fresh one over its own platform.
struct RunContext {
  Platform* platform = nullptr;
  Console* console = nullptr;
  OpenFiles openFiles;
  std::uint16_t errorNumber = 0;
  bool interactive = false;
  // Bases are opened read-only and no record is written.
  bool dryRun = false;
  // The host directories of DOS drive letters, from the command line.
  DriveMap drives;
  // Written to standard error by the end of the run, after everything else.
  Warnings warnings;
};

RunContext& runContext();
inline Platform& sys() { return *runContext().platform; }

}  // namespace badmark
