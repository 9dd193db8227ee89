// badmark-sample [--] DIR [MESSAGES]
//
// Writes a sample board into DIR: two bases with NITS and MSGBASES beside
// them, or, given MESSAGES, one base of that many messages for timing.
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sample_base.h"

namespace {

using badmark::sample::Base;
using badmark::sample::Message;

// The first line of --help as well as the tail of each usage error, so it stands apart from HELP
// and ends its own line.
constexpr std::string_view USAGE =
    "usage: badmark-sample [--] DIR [MESSAGES]\n";

constexpr std::string_view HELP =
    "Writes a sample board into DIR, which must be new or empty: two bases\n"
    "with NITS and MSGBASES beside them, or, given MESSAGES (a whole number\n"
    "above 0), one base of that many messages for timing.\n"
    "\n"
    "  --help  print this text and exit\n";

// Binary mode keeps the callers' "\r\n" as given; text mode on Windows would turn it into
// "\r\r\n". A failed open leaves the stream in a failed state, so the one test after the write
// covers that too.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// All four arguments share a type, so a swapped pair still compiles. The messages and index stay
// empty for the caller to fill.
Base figures(std::int32_t high, std::int32_t lo, std::int32_t active,
             std::int32_t callers) {
  Base base;
  base.highMsg = high;
  base.loMsg = lo;
  base.activeMsg = active;
  base.ttlCallrs = callers;
  return base;
}

void writeDemo(const std::filesystem::path& dir) {
  Base general = figures(6, 1, 5, 1042);
  general.messages = {
      {1, "SYSOP", "ALL", 0},           {2, "spammer", "ALL", 0},
      {3, "JOHN DOE", "SYSOP", 0},      {4, "SYSOP", "Flame Warrior", 0},
      {5, "Mary Smith", "JOHN DOE", 0}, {6, "SPAMMER", "SPAMMER", 0},
  };
  // Messages start at record 2, so message 1 is entry 2 and message 6 is entry 7. The 0 makes
  // seven entries for six messages.
  general.index = {2, 0, 3, 4, 5, 6, 7};  // entry 2: a message killed long ago
  Base files = figures(3, 1, 3, 87);
  files.messages = {{1, "SYSOP", "ALL", 0},
                    {2, "NEW USER", "SYSOP", 0},
                    {3, "Spammer", "ALL", 0}};

  // Also creates `dir` itself, which the writeText calls below need.
  std::filesystem::create_directories(dir / "msgs");
  badmark::sample::writeBase((dir / "msgs" / "general").string(), general);
  badmark::sample::writeBase((dir / "msgs" / "files").string(), files);
  writeText(dir / "NITS", "SPAMMER\r\nFLAME WARRIOR\r\n");
  // These lines are relative to `dir` and must match the paths given to writeBase above.
  writeText(dir / "MSGBASES", "msgs/general\r\nmsgs/files\r\n");
}

// `count` must be above 0, as messageCount ensures: a negative one would become a huge size in
// reserve.
void writeLarge(const std::filesystem::path& dir, std::int32_t count) {
  Base base = figures(count, 1, count, 1);
  base.messages.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    // Names repeat after 5000 messages: message 4999 is from "USER 4999", 5000 from "USER 0" and
    // 5001 from "USER 1".
    base.messages.push_back({i, "USER " + std::to_string(i % 5000), "ALL", 0});
  }
  std::filesystem::create_directories(dir);
  badmark::sample::writeBase((dir / "big").string(), base);
  writeText(dir / "NITS", "NOBODY AT ALL\r\n");
  writeText(dir / "MSGBASES", "big\r\n");
}

int usageError(std::string_view why) {
  std::cerr << "badmark-sample: " << why << "\n"
            << USAGE << "Try 'badmark-sample --help' for more.\n";
  return 2;
}

std::optional<std::int32_t> messageCount(std::string_view text) {
  std::int32_t count = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first character that doesn't fit, so "12x" yields 12 and only the end
  // test rejects it. "3000000000" fails as out of range, and "-5" parses but falls to the last
  // test.
  if (error != std::errc() || end != text.data() + text.size() || count <= 0)
    return std::nullopt;
  return count;
}

// A sample written over a board would mix with it: only a new or an empty
// directory is taken.
bool isNewOrEmpty(const std::filesystem::path& dir) {
  std::error_code error;
  const auto kind = std::filesystem::status(dir, error).type();
  if (kind == std::filesystem::file_type::not_found) return true;
  // The kind is tested first because is_empty also accepts a file of zero bytes. is_empty must run
  // before `error` is read, as it sets it.
  return kind == std::filesystem::file_type::directory &&
         std::filesystem::is_empty(dir, error) && !error;
}

}  // namespace

// Returns 0 on success, 1 when the work fails and 2 for a bad command line. Nothing is written
// until all arguments have been checked.
int main(int argc, char** argv) {
  std::vector<std::string_view> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After "--" everything is an operand, so "-- --help" names a directory called "--help".
    if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
      operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      std::cout << USAGE << HELP;
      // Flushing here lets a failed write of the help text show in the exit status.
      return std::cout.flush() ? 0 : 1;
    } else {
      return usageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (operands.empty()) return usageError("no directory given");
  if (operands.size() > 2) return usageError("too many arguments");
  std::optional<std::int32_t> count;
  if (operands.size() == 2) {
    count = messageCount(operands[1]);
    if (!count) {
      return usageError("MESSAGES must be a whole number above 0, not '" +
                        std::string(operands[1]) + "'");
    }
  }

  const std::filesystem::path dir(operands[0]);
  if (!isNewOrEmpty(dir)) {
    std::cerr << "badmark-sample: " << dir.string()
              << " exists and is not an empty directory; nothing written\n";
    return 1;
  }
  try {
    if (count) {
      writeLarge(dir, *count);
    } else {
      writeDemo(dir);
    }
  } catch (const std::exception& failure) {
    // Files written before the failure stay, so another run on the same directory is then refused
    // as not empty.
    std::cerr << "badmark-sample: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
