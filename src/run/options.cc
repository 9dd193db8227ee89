#include "run/options.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fileio/quoted_text.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr std::string_view DRIVE = "--drive";
constexpr std::string_view DRIVE_EQUALS = "--drive=";

constexpr std::string_view HELP_TEXT =
    "Usage: badmark [--dry-run] [--drive X=DIR]...\n"
    "       badmark --help | --version\n"
    "\n"
    "Kill-marks, in place, every message that names a user listed in NITS in\n"
    "either name field, in every message base listed in MSGBASES; both lists\n"
    "are read from the current directory. A marked message gets status byte\n"
    "226 and its index entry negated; nothing else in any file changes.\n"
    "Each base's header figures and each mark are printed.\n"
    "\n"
    "  --dry-run      print the same lines, but open the bases read-only and\n"
    "                 write nothing\n"
    "  --drive X=DIR  resolve DOS paths on drive X: in DIR (repeatable)\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 run complete; 1 a list or base file missing; 2 usage\n"
    "error; otherwise the number of the run error reported on the last line.\n"
    "See badmark(1).\n";

constexpr std::string_view VERSION_TEXT = "badmark " BADMARK_VERSION "\n";

CommandLine usageError(std::string text) {
  CommandLine out;
  out.action = CommandLine::Action::USAGE_ERROR;
  out.error = std::move(text) + "; see badmark --help";
  return out;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) {
  CommandLine out;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--dry-run") {
      out.options.dryRun = true;
      continue;
    }
    std::string_view mapping;
    if (arg == DRIVE) {
      if (++i == args.size()) return usageError("--drive needs X=DIR");
      mapping = args[i];
    } else if (arg.starts_with(DRIVE_EQUALS)) {
      mapping = arg.substr(DRIVE_EQUALS.size());
    } else {
      return usageError("unknown argument " + displayQuoted(arg));
    }
    if (auto why = out.options.drives.add(mapping)) {
      return usageError("--drive " + displayQuoted(mapping) + ": " + *why);
    }
  }
  if (help) {
    out.action = CommandLine::Action::HELP;
  } else if (version) {
    out.action = CommandLine::Action::VERSION;
  }
  return out;
}

// These ends come before the run exists: no file is open and nothing of the
// terminal has changed, so they leave through the platform directly rather
// than through the end-of-run steps.
Options takeCommandLine(std::span<const char* const> args, Platform& platform) {
  CommandLine line = parseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::RUN:
      return std::move(line.options);
    case CommandLine::Action::HELP:
      platform.writeStdout(textBytes(HELP_TEXT));
      platform.exit(0);
      break;
    case CommandLine::Action::VERSION:
      platform.writeStdout(textBytes(VERSION_TEXT));
      platform.exit(0);
      break;
    case CommandLine::Action::USAGE_ERROR:
      platform.writeStderr(textBytes("badmark: " + line.error + "\n"));
      platform.exit(EXIT_USAGE);
      break;
  }
  std::abort();  // a platform whose exit returned
}

}  // namespace badmark
