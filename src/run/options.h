#pragma once

#include <span>
#include <string>

#include "fileio/path_resolution.h"

namespace badmark {

class Platform;

// What the command line asks of a run.
struct Options {
  bool dryRun = false;
  DriveMap drives;
};

// What the command line amounts to. For USAGE_ERROR, `error` is the one
// line to print, without "badmark: " and without its line end.
struct CommandLine {
  enum class Action { RUN, HELP, VERSION, USAGE_ERROR };
  Action action = Action::RUN;
  Options options;
  std::string error;
};

// Reads the arguments after the program name. Pure: it prints nothing and
// touches no file. Any argument it does not know makes the whole line a
// usage error, whatever else it holds.
CommandLine parseCommandLine(std::span<const char* const> args);

// Parses the arguments and settles everything but a run: the help text and
// the version go to standard output and exit 0, a usage error to standard
// error and exits 2. Nothing else is touched, no file and no terminal mode.
// Returns the options of a run.
Options takeCommandLine(std::span<const char* const> args, Platform& platform);

inline constexpr int EXIT_USAGE = 2;

}  // namespace badmark
