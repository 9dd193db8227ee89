#include "run/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "errors/exit_statuses.h"
#include "fileio/quoted_text.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr std::string_view HELP_OPTIONS =
    "Usage: badmark [OPTION]...\n"
    "Kill-mark, in place, every message that names a user listed in NITS in\n"
    "either name field, in every message base listed in MSGBASES; both lists\n"
    "are read from the current directory. A marked message gets status byte\n"
    "226 (killed: the board purges it at its next pack) and its index entry\n"
    "negated; nothing else in any file changes. Each base's header figures\n"
    "and each mark are printed.\n"
    "\n"
    "  -n, --dry-run          print the same lines, but open the bases\n"
    "                           read-only and write nothing\n"
    "      --drive=X=DIR      resolve DOS paths on drive X: in DIR\n"
    "                           (repeatable)\n"
    "  -C, --directory=DIR    run as if started in DIR\n"
    "      --wait=SECONDS     try a refused lock again for up to SECONDS\n"
    "      --keep-going       report a missing or locked base, skip it and go\n"
    "                           on with the next\n"
    "      --patterns         NITS lines that hold *, ? or [ are patterns of\n"
    "                           names: * any bytes, ? one, [A-Z] one of a set\n"
    "      --journal=FILE     record every mark in FILE before it is made\n"
    "      --undo=FILE        take back the marks recorded in the journal\n"
    "                           FILE, instead of marking\n"
    "      --name=NAME        with --undo: only the marks made for the NITS\n"
    "                           line NAME, a name or a pattern (repeatable)\n"
    "      --check            report on every base and on NITS, instead of\n"
    "                           marking; nothing is written\n"
    "      --json             print the figures, marks and warnings, or with\n"
    "                           --check the report, as JSON Lines\n"
    "      --summary          end with one line of figures on standard error\n"
    "  -q, --quiet            no warnings or advice on standard error, only\n"
    "                           what was asked for and not done\n"
    "  -h, --help             display this help and exit\n"
    "  -V, --version          output version information and exit\n";

constexpr std::string_view VERSION_TEXT =
    "badmark " BADMARK_VERSION
    "\n"
    "Copyright (C) 2026 The badmark developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The help text's last columns, and where an exit status's line starts.
constexpr std::size_t HELP_WIDTH = 79;
constexpr std::size_t STATUS_INDENT = 8;

// One row of the exit-status table as the help gives it: the status, then
// its line without the closing full stop, in lower case where it starts
// with a capital, wrapped with a hanging indent.
std::string helpStatusLine(const ExitStatusRow& row) {
  std::string out = "  " + std::to_string(row.first);
  if (row.last != row.first) out += "-" + std::to_string(row.last);
  out.resize(STATUS_INDENT, ' ');
  std::string_view text = row.line;
  if (text.ends_with('.')) text.remove_suffix(1);
  std::size_t column = STATUS_INDENT;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    std::string word(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (first && word[0] >= 'A' && word[0] <= 'Z') word[0] += 'a' - 'A';
    if (!first && column + 1 + word.size() > HELP_WIDTH) {
      out += "\n" + std::string(STATUS_INDENT + 2, ' ');
      column = STATUS_INDENT + 2;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

}  // namespace

std::string helpText() {
  std::string text(HELP_OPTIONS);
  text += "\nExit status:\n";
  for (const ExitStatusRow& row : exitStatusTable()) {
    text += helpStatusLine(row);
  }
  // Windows has no manual pages: its manual is the zip's text file.
  text += WINDOWS_HOST ? "See badmark.txt for each run error and its causes.\n"
                       : "See badmark(1) for each run error and its causes.\n";
  // Only a build that has a place for bug reports names one.
  if (!std::string_view(BADMARK_BUG_ADDRESS).empty()) {
    text += "\nReport bugs to: <" BADMARK_BUG_ADDRESS ">\n";
  }
  return text;
}

namespace {

// Long options without a short form take codes beyond any character.
enum Code : int {
  DRIVE = 256,
  WAIT,
  KEEP_GOING,
  JOURNAL,
  UNDO,
  NAME,
  PATTERNS,
  CHECK,
  JSON,
  SUMMARY,
};

constexpr char SHORT_OPTIONS[] = ":hVC:nq";

const struct option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"dry-run", no_argument, nullptr, 'n'},
    {"drive", required_argument, nullptr, DRIVE},
    {"directory", required_argument, nullptr, 'C'},
    {"wait", required_argument, nullptr, WAIT},
    {"keep-going", no_argument, nullptr, KEEP_GOING},
    {"journal", required_argument, nullptr, JOURNAL},
    {"undo", required_argument, nullptr, UNDO},
    {"name", required_argument, nullptr, NAME},
    {"patterns", no_argument, nullptr, PATTERNS},
    {"check", no_argument, nullptr, CHECK},
    {"json", no_argument, nullptr, JSON},
    {"summary", no_argument, nullptr, SUMMARY},
    {"quiet", no_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

// The longest wait taken: a day.
constexpr int MAX_WAIT_SECONDS = 86400;

// Built by appending: GCC 12 at -O3 takes a literal put before a temporary
// string for an overlapping copy (-Wrestrict) and warns.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// Quoted as GNU tools quote, with every byte that could act on a terminal
// shown as \xHH.
std::string quotedArg(std::string_view text) {
  return joined({"'", escapedBytes(text), "'"});
}

std::string longName(int code) {
  for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (o->val == code) return joined({"--", o->name});
  }
  return std::string{'-', static_cast<char>(code)};
}

// What getopt_long refused in `element`, worded as glibc words it.
std::string refusal(std::string_view element, int code) {
  const bool isLong = element.starts_with("--");
  if (isLong && code != 0) {
    return joined(
        {"option ", quotedArg(longName(code)), " doesn't allow an argument"});
  }
  if (!isLong)
    return joined(
        {"invalid option -- ", quotedArg(std::string(1, char(code)))});
  const std::string_view name = element.substr(2, element.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name)) {
      ++matches;
      possibilities += ' ';
      possibilities += quotedArg(joined({"--", o->name}));
    }
  }
  if (matches > 1) {
    return joined({"option ", quotedArg(element),
                   " is ambiguous; possibilities:", possibilities});
  }
  return joined({"unrecognized option ", quotedArg(element)});
}

std::string missingArgument(std::string_view element, int code) {
  if (element.starts_with("--")) {
    return joined(
        {"option ", quotedArg(longName(code)), " requires an argument"});
  }
  return joined({"option requires an argument -- ",
                 quotedArg(std::string(1, static_cast<char>(code)))});
}

std::optional<int> waitSecondsOf(std::string_view text) {
  int value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0 ||
      value > MAX_WAIT_SECONDS) {
    return std::nullopt;
  }
  return value;
}

// A value that may be given once only.
bool setOnce(std::optional<std::string>& field, const char* value) {
  if (field) return false;
  field = value;
  return true;
}

// Options that only make sense beside another, or never together.
std::optional<std::string> conflictIn(const Options& o) {
  if (!o.undoNames.empty() && !o.undo) return "--name needs --undo";
  if (o.json && o.undo) {
    return "--json is for a run or a check; --undo prints its own lines";
  }
  if (o.check && o.undo) return "--check and --undo cannot be combined";
  if (o.check && o.journal) {
    return "--check writes nothing, so it keeps no --journal";
  }
  if (o.check && o.summary) {
    return "--summary counts a run's marks; --check reports its own";
  }
  if (o.undo && o.keepGoing) {
    return "--undo leaves alone what it cannot restore; leave out --keep-going";
  }
  if (o.undo && o.patterns) {
    return "--undo takes back marks by the NITS line they were made for; "
           "leave out --patterns";
  }
  if (o.undo && o.journal) {
    return "--undo records its work in the journal it reads; leave out "
           "--journal";
  }
  return std::nullopt;
}

// Lines ended as the host's own tools end them.
std::string hostLines(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += HOST_LINE_END;
    } else {
      out += c;
    }
  }
  return out;
}

CommandLine usageError(std::string text) {
  CommandLine out;
  out.action = CommandLine::Action::USAGE_ERROR;
  out.error = std::move(text);
  return out;
}

// getopt_long wants a C argument vector with the program's name first and
// writable strings; this one owns them.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::span<const char* const> args) {
    storage_.emplace_back("badmark");
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& arg : storage_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return argv_.data(); }
  std::string_view operator[](int i) const {
    return argv_[static_cast<std::size_t>(i)];
  }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

// What the line asks for besides a run.
struct Asked {
  bool help = false;
  bool version = false;
};

// Takes one option getopt_long found in `element` into `o`; the usage
// error's text when its value or its repetition is refused.
std::optional<std::string> takeOption(int code, std::string_view element,
                                      Options& o, Asked& asked) {
  switch (code) {
    case 'h':
      asked.help = true;
      break;
    case 'V':
      asked.version = true;
      break;
    case 'n':
      o.dryRun = true;
      break;
    case DRIVE:
      if (auto why = o.drives.add(optarg)) {
        return "--drive " + displayQuoted(optarg) + ": " + *why;
      }
      break;
    case 'C':
      if (!setOnce(o.directory, optarg)) return "--directory given twice";
      break;
    case WAIT:
      if (o.waitSeconds) return "--wait given twice";
      o.waitSeconds = waitSecondsOf(optarg);
      if (!o.waitSeconds) {
        return "--wait " + displayQuoted(optarg) +
               ": SECONDS is a whole number from 0 to " +
               std::to_string(MAX_WAIT_SECONDS);
      }
      break;
    case KEEP_GOING:
      o.keepGoing = true;
      break;
    case JOURNAL:
      if (!setOnce(o.journal, optarg)) return "--journal given twice";
      break;
    case UNDO:
      if (!setOnce(o.undo, optarg)) return "--undo given twice";
      if (o.undo->empty()) return "--undo needs a journal";
      break;
    case NAME:
      o.undoNames.emplace_back(optarg);
      break;
    case PATTERNS:
      o.patterns = true;
      break;
    case CHECK:
      o.check = true;
      break;
    case JSON:
      o.json = true;
      break;
    case SUMMARY:
      o.summary = true;
      break;
    case 'q':
      o.quiet = true;
      break;
    case ':':
      // BSD-derived getopt_long (the Windows C library's) answers ':'
      // also for "--flag=value" given to a flag that takes none.
      if (element.starts_with("--") && element.find('=') != element.npos) {
        return refusal(element, optopt);
      }
      return missingArgument(element, optopt);
    default:
      return refusal(element, optopt);
  }
  return std::nullopt;
}

// "/?" asks for help as Windows programs take it; it is no path, and any
// other operand is refused.
std::optional<std::string> takeOperands(const ArgumentVector& args, int first,
                                        Asked& asked) {
  for (int i = first; i < args.argc(); ++i) {
    if (args[i] != "/?") return "extra operand " + quotedArg(args[i]);
    asked.help = true;
  }
  return std::nullopt;
}

}  // namespace

CommandLine parseCommandLine(std::span<const char* const> args) {
  ArgumentVector argv(args);
  CommandLine out;
  Asked asked;
  // getopt_long keeps its place in globals: start afresh, and let it print
  // nothing, since the words are ours to choose and to make safe.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argv.argc(), argv.argv(), SHORT_OPTIONS,
                                 LONG_OPTIONS, nullptr);
    if (code == -1) break;
    if (auto refused = takeOption(code, argv[optind - 1], out.options, asked)) {
      return usageError(std::move(*refused));
    }
  }
  if (auto refused = takeOperands(argv, optind, asked)) {
    return usageError(std::move(*refused));
  }
  if (auto conflict = conflictIn(out.options)) return usageError(*conflict);
  if (asked.help) {
    out.action = CommandLine::Action::HELP;
  } else if (asked.version) {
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
      line.options.arguments.assign(args.begin(), args.end());
      return std::move(line.options);
    case CommandLine::Action::HELP:
    case CommandLine::Action::VERSION: {
      const std::string text = hostLines(
          line.action == CommandLine::Action::HELP ? helpText()
                                                   : std::string(VERSION_TEXT));
      // Asked-for output that never arrived is a failure, as in every GNU
      // tool: `badmark --help > /dev/full` must not pass for success, nor
      // die of SIGPIPE in `badmark --help | head -1`.
      platform.ignoreBrokenPipe();
      if (const auto written = platform.writeStdout(textBytes(text));
          !written.ok()) {
        platform.writeStderr(textBytes(
            "badmark: write error: " + platform.describeError(written.error) +
            "\n"));
        platform.exit(EXIT_OUTPUT_FAILED);
      }
      platform.exit(0);
      break;
    }
    case CommandLine::Action::USAGE_ERROR:
      platform.writeStderr(
          textBytes("badmark: " + line.error +
                    "\nTry 'badmark --help' for more information.\n"));
      platform.exit(EXIT_USAGE);
      break;
  }
  std::abort();  // a platform whose exit returned
}

}  // namespace badmark
