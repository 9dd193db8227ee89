#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "errors/exit_statuses.h"
#include "fileio/file_claim.h"
#include "fileio/path_resolution.h"

namespace badmark {

class Platform;

// What the command line asks of a run. The defaults are a run with no
// option given.
struct Options {
  // Bases are opened read-only and no record is written.
  bool dryRun = false;
  DriveMap drives;
  // The directory to run in, as if started there.
  std::optional<std::string> directory;
  // How long a refused lock is tried again, in seconds.
  std::optional<int> waitSeconds;
  // A missing or locked base is reported and skipped.
  bool keepGoing = false;
  // Every mark is recorded in this file before it is made.
  std::optional<std::string> journal;
  // The journal whose marks are taken back, instead of a marking run.
  std::optional<std::string> undo;
  // NITS lines that hold *, ? or [ are name patterns.
  bool patterns = false;
  // With `undo`: only the marks made for these NITS lines.
  std::vector<std::string> undoNames;
  // A read-only report on every base, instead of a marking run.
  bool check = false;
  // The run's figures, marks and warnings, or the check's report, as JSON
  // Lines instead of lines for a person.
  bool json = false;
  // One line of the run's figures on standard error at the end.
  bool summary = false;
  // On standard error only what was asked for and not done.
  bool quiet = false;
  // Every record of a base read alone, never through a read window: for
  // tests that fault or count the reads one by one.
  bool readAlone = false;

  // How long a refused lock is asked for again, and whether the wait is
  // told, for the file layer.
  LockWait lockWait() const {
    return {std::int64_t{waitSeconds.value_or(0)} * 1000, quiet};
  }
  // The arguments after the program name, as given, for the journal.
  std::vector<std::string> arguments;
};

// What the command line amounts to. For USAGE_ERROR, `error` is the one
// line to print, without "badmark: " and without its line end.
struct CommandLine {
  enum class Action { RUN, HELP, VERSION, USAGE_ERROR };
  Action action = Action::RUN;
  Options options;
  std::string error;
};

// Reads the arguments after the program name, in the GNU manner: long
// options may be abbreviated while unambiguous, "--" ends the options, and
// badmark takes no operands; "/?" asks for help, as on Windows. Pure: it
// prints nothing and touches no file. Any usage error wins over a help or a
// version, whatever else the line holds.
CommandLine parseCommandLine(std::span<const char* const> args);

// What --help prints: the options, every exit status, where bugs go.
std::string helpText();

// Parses the arguments and settles everything but a run: the help text and
// the version go to standard output and exit 0 (or 1 when they cannot be
// written), a usage error goes to standard error and exits 2. Nothing else
// is touched, no file and no terminal mode. Returns the options of a run.
Options takeCommandLine(std::span<const char* const> args, Platform& platform);

}  // namespace badmark
