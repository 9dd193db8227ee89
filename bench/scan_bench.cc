// scan_bench [MESSAGES]
// scan_bench --undo                (the undo's figures alone)
// scan_bench --patterns [MESSAGES] (the patterns' figures alone, and every
//                                   worst set)
// scan_bench --print-set NAME      (a worst-case set's lines, to time alone)
//
// Times badmark --dry-run over a generated base (1,000,000 messages by
// default) with one name in NITS against a bare loop that makes the same
// reads through 256 KB windows (the limit of the job), and with 10,000
// names against one name, as the median of 7 pairs, and shows the peak
// memory of a run with a 1,000,000-name list beside that of a run with one
// name. A marking run with --journal is timed against one without, over a
// base of 100,000 messages with about 5,000 marks in the build directory
// (so on its disk), as the median of 7 pairs, and the plain run beside
// bare loops that make its marks with unordered writes and in its power-cut
// order (headers re-read, written and synced before the entries). The
// windowed loop is timed
// both here and in a process of its own, started and ended as a run is.
// The check is timed the same way, with a 10,000-name list of which a
// third are near misses, and beside a dry run over the same base; with
// BADMARK_BENCH_BIG=N set, also over a base of N messages (10000000 is
// 1.3 GB on disk, written once per run), with its ratio to the windowed
// loop, and the peak memory of an undo and of its dry run over a journal of
// 400 MB or more made by runs over a marked base of N messages. An undo is
// timed against the journaled run that made its marks, over 1,000,000
// messages.
// --patterns is timed as a dry run with 100 patterns in NITS against the same
// with one name, over a base of 300,000 messages (21 pairs) and over the large
// one (7), and so is the worst case for patterns: 5,000 of them with no two
// literal bytes side by side, whose bytes all stand in the base's names, over
// the large base and over one of as many messages whose names all differ; over
// that one also with a star at both ends. Then the worst sets found, up to
// 5,000 patterns each, none matching a name. In every run: over a base of as
// many names that all differ in both fields (the other field's in the other
// order), the spaced and floating patterns above, keys every name holds at
// any place (pairs of bytes of `USER NUMBER ` and of digits, so that the
// patterns they take are tried alone on every name) and lines of 2,000
// bytes; over a base that lies to whatever learns from the first names (the
// first 100,000 hold none of the bytes of `USER NUMBER`, the others are by
// turns a name of the distinct base and one with its number first), letters
// around digits between stars and sets of digits and `?` only. With
// --patterns also: over the base of both fields distinct, the letters around
// digits, keys held to the start, one pattern of that kind with sets of some
// hundred bytes written out, the sets of digits, and held to the end (read
// from the name's last byte), single literals between stars, keys that more
// patterns share than a key may be, and keys in more shapes than a name is
// probed for; over the lying base, the single literals, the shared keys and
// the keys at any place; over a base of names of 25 random digits, single
// digits between stars and the sets of digits; and over one whose first
// 100,000 names hold none of the bytes of `USER NUMBER` and the others are the
// distinct base's, the keys held to the start. A set whose first run takes
// over 0.2 s is timed by that run beside one run of one name, and one
// still running after a second and a half is stopped there.
// Prints its figures; it is not a test.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sample_base.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
  double seconds;
  long maxRssKb;
};

// The folders this benchmark made, removed however it ends: a failed run
// or read ends it through `fail`, an exception from the file system
// through main's handler.
std::vector<fs::path>& madeFolders() {
  static std::vector<fs::path> folders;
  return folders;
}

fs::path makeFolder(const fs::path& path) {
  fs::create_directories(path);
  madeFolders().push_back(path);
  return path;
}

void removeMadeFolders() {
  for (const fs::path& folder : madeFolders()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  madeFolders().clear();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "scan_bench: %s\n", what.c_str());
  removeMadeFolders();
  std::exit(1);
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A base whose messages match nothing, so that a run reads and never
// writes: the bases stay the same from one repetition to the next. Written
// a slice at a time, so that a base of ten million messages needs no more
// memory than a small one. Message i holds the name `nameOf(i)`, and
// `toOf(i)` in its other field.
template <typename NameOf, typename ToOf>
void writeBaseOf(const fs::path& path, std::int32_t count, NameOf nameOf,
                 ToOf toOf) {
  std::ofstream msg(path, std::ios::binary | std::ios::trunc);
  std::ofstream ndx(path.string() + ".ndx", std::ios::binary | std::ios::trunc);
  constexpr std::int32_t SLICE = 100000;
  for (std::int32_t first = 1; first <= count; first += SLICE) {
    badmark::sample::Base slice;
    slice.highMsg = count;
    slice.loMsg = 1;
    slice.activeMsg = count;
    slice.ttlCallrs = 1;
    const std::int32_t last = std::min(count, first + SLICE - 1);
    for (std::int32_t i = first; i <= last; ++i) {
      slice.messages.push_back({i, nameOf(i), toOf(i), 0});
    }
    const std::string bytes = badmark::sample::messageFileBytes(slice);
    // The slice's own header goes only at the front of the file.
    msg << (first == 1 ? bytes : bytes.substr(128));
    std::string entries;
    for (std::int32_t i = first; i <= last; ++i) {
      const auto stored = badmark::sample::encodeWhole(i + 1);
      entries.append(stored.begin(), stored.end());
    }
    ndx << entries;
  }
}

// The same with `ALL` in the other field of every message.
template <typename NameOf>
void writeBaseOf(const fs::path& path, std::int32_t count, NameOf nameOf) {
  writeBaseOf(path, count, nameOf, [](std::int32_t) { return "ALL"; });
}

// A base of `USER NUMBER` names, which repeat every `distinct` messages.
void writeBase(const fs::path& path, std::int32_t count,
               std::int32_t distinct = 5000) {
  writeBaseOf(path, count, [distinct](std::int32_t i) {
    return "USER NUMBER " + std::to_string(i % distinct);
  });
}

// NITS with `names` names, none stored in the base. With `nearMisses`,
// every third is in lower case, so that the check has near misses to look
// up as well.
void writeNames(const fs::path& path, int names, bool nearMisses) {
  std::string nits;
  for (int i = 0; i < names; ++i) {
    nits += (nearMisses && i % 3 == 2 ? "nobody " : "NOBODY ") +
            std::to_string(i) + "\r\n";
  }
  writeText(path, nits);
}

void writeBoard(const fs::path& dir, const fs::path& base, int names,
                bool nearMisses = false) {
  fs::create_directories(dir);
  writeNames(dir / "NITS", names, nearMisses);
  writeText(dir / "MSGBASES", fs::absolute(base).string() + "\r\n");
}

// 100 patterns of spam families, none matching a name of the base: a
// prefix, a word anywhere, a fixed length, and a word anywhere whose bytes
// all stand in the base's names, so that every field is walked.
void writePatternBoard(const fs::path& dir, const fs::path& base) {
  writeBoard(dir, base, 0);
  std::string nits;
  for (int i = 0; i < 25; ++i) {
    const std::string n = std::to_string(i);
    nits += "SPAMBOT" + n + "*\r\n";
    nits += "*CASINO" + n + "*\r\n";
    nits += "?ILLY" + n + "\r\n";
    nits += "*NUMBER  " + n + "*\r\n";
  }
  writeText(dir / "NITS", nits);
}

// 5,000 patterns that no prefix, pair of bytes or byte a name lacks rules
// out, none matching a name of the base: half begin with the first byte
// of every name, half with a `?`, and each walks a field to its end.
std::vector<std::string> spacedLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", i);
    std::string line = i % 2 == 0 ? "U?E?*" : "?S?R*";
    for (int d = 0; d < 4; ++d) {
      line += (d == 0 ? "" : "?") + std::string(1, digits[d]);
    }
    lines.push_back(line);
  }
  return lines;
}

// The same patterns with a star at both ends, held to neither: each name
// is walked from its start to its end through states made for its bytes.
std::vector<std::string> floatingLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", i);
    std::string line = "*";
    for (int d = 0; d < 4; ++d) {
      line += (d == 0 ? "" : "?") + std::string(1, digits[d]);
    }
    lines.push_back(line + "*");
  }
  return lines;
}

void writeLinesBoard(const fs::path& dir, const fs::path& base,
                     const std::vector<std::string>& lines) {
  writeBoard(dir, base, 0);
  std::string nits;
  for (const std::string& line : lines) nits += line + "\r\n";
  writeText(dir / "NITS", nits);
}

// The worst sets found for the engine, one for each way it was beaten.
// None matches a name of the base it is timed over, so that the run costs
// the engine, not the output of marks, and none needs a byte those names
// lack, which would be easy to pass over: their names hold their digits at
// one end, and a pattern that wants a letter between digits, or a digit
// between letters, matches none. Over names of digits alone a `~` stands in
// for that. Drawn from a fixed seed, so that every run times the same lines.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  // A number below `n`.
  int below(int n) {
    state_ += 0x9E3779B97F4A7C15;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    return static_cast<int>(z % static_cast<std::uint64_t>(n));
  }
  int between(int low, int high) { return low + below(high - low + 1); }
  char of(std::string_view bytes) {
    return bytes[static_cast<std::size_t>(
        below(static_cast<int>(bytes.size())))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view DIGITS = "0123456789";
// The letters of `USER NUMBER`, which every name of the distinct base holds.
constexpr std::string_view LETTERS = "USERNMB";
constexpr std::size_t WORST_SET_SIZE = 5000;

// `WORST_SET_SIZE` distinct lines drawn by `line`.
template <typename Line>
std::vector<std::string> distinctLines(std::uint64_t seed, Line line) {
  Draw draw(seed);
  std::vector<std::string> lines;
  std::set<std::string> seen;
  while (lines.size() < WORST_SET_SIZE) {
    std::string next = line(draw);
    if (seen.insert(next).second) lines.push_back(std::move(next));
  }
  return lines;
}

// One byte of a set of digits: a range of up to five, or two side by side.
std::string digitSet(Draw& draw) {
  const auto low = static_cast<std::size_t>(draw.below(10));
  const auto high = static_cast<std::size_t>(draw.between(
      static_cast<int>(low), std::min(9, static_cast<int>(low) + 4)));
  if (low == high) {
    return {'[', DIGITS[low], DIGITS[(low + 1) % 10], ']'};
  }
  return {'[', DIGITS[low], '-', DIGITS[high], ']'};
}

std::string questionMarks(Draw& draw, int most) {
  return std::string(static_cast<std::size_t>(draw.between(0, most)), '?');
}

// A key every name of the distinct base holds: one to four bytes of
// `USER NUMBER ` at their places, held to the start, each shared by 16
// patterns whose ends walk the name and fail at its last byte, a digit.
std::vector<std::string> keysEveryNameHolds() {
  static constexpr std::string_view WORD = "USER NUMBER ";
  std::vector<std::string> lines;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < WORD.size(); ++i) {
    if (WORD[i] != ' ') letters.push_back(i);
  }
  std::vector<std::string> heads;
  // Every choice of one to four of the letters, by a mask of them.
  for (unsigned mask = 1; mask < 1U << letters.size(); ++mask) {
    if (std::popcount(mask) > 4) continue;
    std::string head;
    for (std::size_t k = 0; k < letters.size(); ++k) {
      if ((mask >> k & 1U) == 0) continue;
      head.resize(letters[k], '?');
      head += WORD[letters[k]];
    }
    heads.push_back(head);
  }
  for (const std::string& head : heads) {
    for (std::size_t k = 1; k <= 8 && lines.size() < WORST_SET_SIZE; ++k) {
      const std::string tail = "*" + std::string(k, '?') + "[!0-9]";
      lines.push_back(head + tail);
      lines.push_back(head + tail + "*[!0-9]");
    }
  }
  lines.resize(WORST_SET_SIZE);
  return lines;
}

// The same held to neither end: pairs of bytes of `USER NUMBER ` and of
// digits, one to three apart, 16 patterns a pair, each pair looked for at
// every place of a name, so that a name holds many of them.
std::vector<std::string> keysEveryNameHoldsAnywhere() {
  static constexpr std::string_view WORD = "USER NUMBER ";
  std::vector<std::vector<std::string>> pairsAt(3);
  for (std::size_t d = 1; d <= 3; ++d) {
    std::vector<std::string>& pairs = pairsAt[d - 1];
    const auto add = [&pairs, d](char first, char second) {
      std::string pair = first + std::string(d - 1, '?') + second;
      if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) {
        pairs.push_back(pair);
      }
    };
    for (std::size_t i = 0; i + d < WORD.size(); ++i) add(WORD[i], WORD[i + d]);
    for (const char first : DIGITS) {
      for (const char second : DIGITS) add(first, second);
    }
  }
  std::vector<std::string> lines;
  for (std::size_t j = 0; lines.size() < WORST_SET_SIZE; ++j) {
    for (const std::vector<std::string>& pairs : pairsAt) {
      if (j >= pairs.size()) continue;
      for (std::size_t k = 0; k < 16; ++k) {
        std::string line = "*" + pairs[j] + "*";
        for (std::size_t n = 0; n < k % 4; ++n) line += "[0-9]";
        line += std::string(k / 4, '?') + "*0?0*E*0*";
        lines.push_back(line);
      }
    }
  }
  lines.resize(WORST_SET_SIZE);
  return lines;
}

// Lines of some thousand bytes: what the list costs to read and compile.
std::vector<std::string> longLines() {
  std::string set;
  while (set.size() < 2000) {
    for (char c = '!'; c <= '~' && set.size() < 2000; ++c) {
      if (std::string_view("]\\-!^").find(c) == std::string_view::npos) {
        set += c;
      }
    }
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < WORST_SET_SIZE; ++i) {
    lines.push_back("U*[" + set + "]" + std::to_string(i) + "*E*");
  }
  return lines;
}

// One pattern held to the start by a byte every name holds, so that it is
// tried alone on each, with sets of some hundred bytes written out.
std::vector<std::string> oneOfLongSets() {
  std::string set = "[";
  for (int copy = 0; copy < 3; ++copy) {
    for (char c = '!'; c <= '~'; ++c) {
      if (std::string_view("]\\-!^").find(c) == std::string_view::npos) {
        set += c;
      }
    }
  }
  set += "]";
  std::string line = "U*";
  for (int i = 0; i < 6; ++i) line += set;
  return {line + "0*E*"};
}

// Sets of digits and `?` only, between stars, two runs of them with
// `between` between: no key.
std::vector<std::string> setsOfDigitsAround(std::uint64_t seed,
                                            std::string_view between) {
  const auto half = [](Draw& draw) {
    std::string run;
    const int sets = draw.between(1, 3);
    for (int i = 1; i < sets; ++i) {
      run += digitSet(draw) + questionMarks(draw, 2);
    }
    return run + digitSet(draw);
  };
  return distinctLines(seed, [&half, between](Draw& draw) {
    std::string line = "*" + half(draw) + "*";
    line += draw.of(between);
    return line + "*" + half(draw) + "*";
  });
}

// A letter between them.
std::vector<std::string> setsOfDigits() {
  return setsOfDigitsAround(71, LETTERS);
}

// Over names of digits alone, a `~` between them.
std::vector<std::string> setsOfDigitsForDigitNames() {
  return setsOfDigitsAround(72, "~");
}

// The same held to the name's end, so that they are read from its last
// byte: a run of sets of digits, a letter, sets of digits to the end.
std::vector<std::string> setsOfDigitsAtEnd() {
  return distinctLines(51, [](Draw& draw) {
    std::string line = "*";
    const int floating = draw.between(1, 3);
    for (int i = 0; i < floating; ++i) {
      line += digitSet(draw) + questionMarks(draw, 2);
    }
    line += "*";
    line += draw.of(LETTERS);
    line += "*" + digitSet(draw);
    const int held = draw.between(2, 4);
    for (int i = 1; i < held; ++i) line += "?" + digitSet(draw);
    return line;
  });
}

// Single literal bytes between stars, four a line, letters of `USER NUMBER`
// and digits by turns.
std::vector<std::string> singleLiterals() {
  return distinctLines(8, [](Draw& draw) {
    std::string line = "*";
    const int first = draw.below(2);
    for (int i = 0; i < 4; ++i) {
      line += draw.of((i + first) % 2 == 0 ? LETTERS : DIGITS);
      line += '*';
    }
    return line;
  });
}

// A letter of `USER NUMBER`, two digits and a letter between stars, every
// such line: a name read from its start holds a place open for each digit.
std::vector<std::string> lettersAroundDigits() {
  std::vector<std::string> lines;
  for (const char first : LETTERS) {
    for (const char second : DIGITS) {
      for (const char third : DIGITS) {
        for (const char last : LETTERS) {
          lines.push_back(
              std::string{'*', first, '*', second, '*', third, '*', last, '*'});
        }
      }
    }
  }
  return lines;
}

// Two digits a few bytes apart, a key that many patterns share, then
// sets of digits.
std::vector<std::string> sharedKeys() {
  return distinctLines(31, [](Draw& draw) {
    std::string line = "*";
    line += draw.of(DIGITS);
    line += std::string(static_cast<std::size_t>(draw.between(1, 3)), '?');
    line += draw.of(DIGITS);
    line += "*";
    line += draw.of(LETTERS);
    return line + "*" + digitSet(draw) + questionMarks(draw, 2) +
           digitSet(draw) + "*";
  });
}

// Keys of digits in more shapes than a name can be probed for: pairs at
// distances up to 25 and fours spaced apart, held to neither end, and
// pairs held to the start or the end at every place; letters and digits
// around them.
std::vector<std::string> manyShapes() {
  return distinctLines(22, [](Draw& draw) {
    const auto letter = [&draw] { return std::string(1, draw.of(LETTERS)); };
    const auto digit = [&draw] { return std::string(1, draw.of(DIGITS)); };
    switch (draw.below(4)) {
      case 0: {
        std::string line = "*" + letter() + "*" + digit();
        line += std::string(static_cast<std::size_t>(draw.between(1, 24)), '?');
        line += digit();
        return line + "*" + letter() + "*";
      }
      case 1: {
        std::string line = "*" + letter() + "*";
        for (int i = 0; i < 4; ++i) {
          if (i > 0) {
            line +=
                std::string(static_cast<std::size_t>(draw.between(1, 4)), '?');
          }
          line += digit();
        }
        return line + "*" + letter() + "*";
      }
      case 2: {
        std::string line = questionMarks(draw, 21) + digit() + "?";
        line += digit();
        line += "*" + letter();
        return line + "*" + digit() + "*";
      }
      default: {
        std::string line = "*" + digit() + "*";
        line += letter();
        line += "*" + digit() + "?";
        line += digit();
        return line + questionMarks(draw, 21);
      }
    }
  });
}

// Single digits between stars, eight a line with the `~` after four: over
// names of random digits each name reaches new states of thousands of places.
std::vector<std::string> singleDigits() {
  return distinctLines(5, [](Draw& draw) {
    std::string line = "*";
    for (int i = 0; i < 8; ++i) {
      line += draw.of(DIGITS);
      line += i == 3 ? "*~*" : "*";
    }
    return line;
  });
}

// A base of `count` names of 25 random digits in both fields, no two alike
// as near as makes no odds.
void writeDigitsBase(const fs::path& path, std::int32_t count) {
  Draw draw(1);
  const auto nameOf = [&draw](std::int32_t) {
    std::string name(25, '0');
    for (char& c : name) c = draw.of(DIGITS);
    return name;
  };
  writeBaseOf(path, count, nameOf, nameOf);
}

// A base whose first 100,000 names hold none of the bytes of `USER NUMBER`
// and whose others are those of the distinct base: what the first names
// tell of the rest is wrong.
void writeSwitchingBase(const fs::path& path, std::int32_t count) {
  Draw draw(2);
  writeBaseOf(path, count, [&draw](std::int32_t i) {
    if (i > 100000) return "USER NUMBER " + std::to_string(i % 1000000);
    std::string name(static_cast<std::size_t>(draw.between(8, 20)), ' ');
    for (char& c : name) c = draw.of("ACDFGHIJKLOPQTVWXYZ");
    return name;
  });
}

// A base that lies to whatever learns from the first names met: the first
// 100,000 hold none of the bytes of `USER NUMBER`, the others are by turns
// a name of the distinct base and one with its number first (`123 USER
// NUMBER`), so that half of them are costly read from either end.
void writeLyingBase(const fs::path& path, std::int32_t count) {
  Draw draw(3);
  writeBaseOf(path, count, [&draw](std::int32_t i) {
    const std::string number = std::to_string(i % 1000000);
    if (i > 100000) {
      return i % 2 != 0 ? "USER NUMBER " + number : number + " USER NUMBER";
    }
    std::string name(static_cast<std::size_t>(draw.between(8, 20)), ' ');
    for (char& c : name) c = draw.of("ACDFGHIJKLOPQTVWXYZ");
    return name;
  });
}

// A base of the distinct base's names in both fields, the other field's
// in the other order: each field is met once as either.
void writeBothDistinctBase(const fs::path& path, std::int32_t count) {
  const auto nameOf = [](std::int32_t i) {
    return "USER NUMBER " + std::to_string(i % 1000000);
  };
  writeBaseOf(path, count, nameOf,
              [&](std::int32_t i) { return nameOf(count + 1 - i); });
}

enum class WorstBase { BOTH_DISTINCT, DIGIT_NAMES, SWITCHING, LYING };

// The boards of one name over each, in that order.
constexpr const char* ALONE_BOARDS[] = {"one-name-both", "one-name-digits",
                                        "one-name-switching", "one-name-lying"};

struct WorstSet {
  const char* name;   // for --print-set
  const char* label;  // as printed
  std::vector<std::string> (*lines)();
  WorstBase base;
  // Timed in every run of the benchmark, not only with --patterns: the
  // worst of each way the engine was beaten.
  bool everyRun;
};

constexpr WorstSet WORST_SETS[] = {
    {"spaced-both", "spaced, both fields", spacedLines,
     WorstBase::BOTH_DISTINCT, true},
    {"floating-both", "floating, both fields", floatingLines,
     WorstBase::BOTH_DISTINCT, true},
    {"keys-every-name-holds-anywhere", "keys held to neither end",
     keysEveryNameHoldsAnywhere, WorstBase::BOTH_DISTINCT, true},
    {"long-lines", "5,000 lines of 2,000 bytes", longLines,
     WorstBase::BOTH_DISTINCT, true},
    {"letters-around-digits-lying", "letters+digits, lying",
     lettersAroundDigits, WorstBase::LYING, true},

    {"sets-of-digits-lying", "sets of digits, lying", setsOfDigits,
     WorstBase::LYING, true},
    {"letters-around-digits", "letters around digits", lettersAroundDigits,
     WorstBase::BOTH_DISTINCT, false},
    {"sets-of-digits-over-digits", "sets, names of digits",
     setsOfDigitsForDigitNames, WorstBase::DIGIT_NAMES, false},
    {"keys-every-name-holds", "keys every name holds", keysEveryNameHolds,
     WorstBase::BOTH_DISTINCT, false},
    {"one-of-long-sets", "1 pattern of long sets", oneOfLongSets,
     WorstBase::BOTH_DISTINCT, false},
    {"sets-of-digits", "sets of digits, no key", setsOfDigits,
     WorstBase::BOTH_DISTINCT, false},
    {"sets-of-digits-at-end", "sets of digits, at end", setsOfDigitsAtEnd,
     WorstBase::BOTH_DISTINCT, false},
    {"single-literals", "single literals, no key", singleLiterals,
     WorstBase::BOTH_DISTINCT, false},
    {"shared-keys", "keys shared by many", sharedKeys, WorstBase::BOTH_DISTINCT,
     false},
    {"many-shapes", "keys in many shapes", manyShapes, WorstBase::BOTH_DISTINCT,
     false},
    {"single-digits", "digits, names of digits", singleDigits,
     WorstBase::DIGIT_NAMES, false},
    {"keys-every-name-holds-switching", "keys, first names unlike",
     keysEveryNameHolds, WorstBase::SWITCHING, false},
    {"shared-keys-lying", "shared keys, lying", sharedKeys, WorstBase::LYING,
     false},
    {"keys-held-to-neither-end-lying", "keys anywhere, lying",
     keysEveryNameHoldsAnywhere, WorstBase::LYING, false},
    {"single-literals-lying", "single literals, lying", singleLiterals,
     WorstBase::LYING, false},
};

Timing runBadmark(const std::string& binary, const fs::path& dir,
                  const char* option, const char* argument = nullptr) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), option, argument,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A check that finds a problem ends 4; these bases have none.
    fail(std::string("badmark ") + option + " failed in " + dir.string() +
         " (status " + std::to_string(WEXITSTATUS(status)) + ")");
  }
  return {seconds, usage.ru_maxrss};
}

// Peak memory comes from a run started by a fresh, small process (this
// program again, with --launch): a child forked from here would count the
// pages of the bases generated above as its own.
long peakMemoryKb(const std::string& self, const fs::path& dir,
                  const char* option, const char* argument = nullptr) {
  const std::string out = (dir / "peak-kb").string();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "--launch", dir.c_str(), out.c_str(),
          option, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  long kb = 0;
  in >> kb;
  return kb;
}

// The same system calls the scan makes, and nothing else.
double bareLoop(const fs::path& base, std::int32_t count) {
  const auto start = Clock::now();
  const int msg = ::open(base.c_str(), O_RDONLY);
  const int ndx = ::open((base.string() + ".ndx").c_str(), O_RDONLY);
  unsigned char header[128];
  unsigned char entry[4];
  unsigned char record[128];
  unsigned sum = 0;
  if (::pread(msg, header, sizeof header, 0) < 0)
    fail("cannot read " + base.string());
  for (std::int32_t k = 1; k <= count; ++k) {
    const auto at = static_cast<off_t>(k - 1) * 4;
    if (::pread(ndx, entry, sizeof entry, at) != 4) fail("short index");
    const auto r = static_cast<off_t>(k + 1);
    if (::pread(msg, record, sizeof record, (r - 1) * 128) != 128) {
      fail("short message file");
    }
    sum += record[23];
  }
  ::close(msg);
  ::close(ndx);
  if (sum == 1) std::puts("");  // keep the reads
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stored number as a whole number, as a run decodes it (the rounding of
// the fraction aside, which these bases never need).
std::int64_t wholeOf(const unsigned char* b) {
  if (b[3] <= 2) return 0;
  const std::uint64_t m = (1u << 23) | (std::uint32_t{b[2] & 0x7Fu} << 16) |
                          (std::uint32_t{b[1]} << 8) | b[0];
  const int k = b[3] - 152;
  const std::uint64_t mag = k >= 0 ? m << k : m >> -k;
  return (b[2] & 0x80) ? -static_cast<std::int64_t>(mag)
                       : static_cast<std::int64_t>(mag);
}

std::size_t trimUpper(const unsigned char* field, unsigned char* out) {
  std::size_t n = 25;
  while (n > 0 && field[n - 1] == ' ') --n;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = field[i] >= 'a' && field[i] <= 'z'
                 ? static_cast<unsigned char>(field[i] - 32)
                 : field[i];
  }
  return n;
}

constexpr std::size_t WINDOW = 256 * 1024;

// The bytes of `fd` at `position` through `window`, which holds the file's
// bytes from `from` (below 0: none yet), filled again there when it does
// not hold them.
const unsigned char* windowAt(int fd, std::vector<unsigned char>& window,
                              off_t& from, off_t position) {
  if (from < 0 || position < from ||
      position >= from + static_cast<off_t>(window.size())) {
    if (::pread(fd, window.data(), window.size(), position) < 0) {
      fail("cannot read a window");
    }
    from = position;
  }
  return window.data() + (position - from);
}

// The limit of the job: the reads a run needs through 256 KB windows, and
// the same decisions (numbers decoded, both fields trimmed, upper-cased and
// compared with the one listed name, the High Msg stop), as a bare loop.
double windowedLoop(const fs::path& base, std::int32_t count) {
  static const std::string LISTED = "NOBODY 0";
  const auto start = Clock::now();
  const int msg = ::open(base.c_str(), O_RDONLY);
  const int ndx = ::open((base.string() + ".ndx").c_str(), O_RDONLY);
  std::vector<unsigned char> entries(WINDOW);
  std::vector<unsigned char> records(WINDOW);
  off_t entriesAt = -1;
  off_t recordsAt = -1;
  const auto at = windowAt;
  const std::int64_t highMsg = wholeOf(at(msg, records, recordsAt, 0));
  std::size_t matches = 0;
  unsigned char a[25];
  unsigned char b[25];
  for (std::int32_t k = 1; k <= count; ++k) {
    const std::int64_t r =
        wholeOf(at(ndx, entries, entriesAt, static_cast<off_t>(k - 1) * 4));
    if (r <= 1) continue;
    const unsigned char* record =
        at(msg, records, recordsAt, static_cast<off_t>(r - 1) * 128);
    const std::int64_t m = wholeOf(record + 1);
    const std::size_t na = trimUpper(record + 23, a);
    const std::size_t nb = trimUpper(record + 58, b);
    matches += (na == LISTED.size() && !std::memcmp(a, LISTED.data(), na)) +
               (nb == LISTED.size() && !std::memcmp(b, LISTED.data(), nb));
    if (m == highMsg) break;
  }
  ::close(msg);
  ::close(ndx);
  if (matches == 1) std::puts("");  // keep the decisions
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The windowed loop in a process of its own (this program again, with
// --windowed), timed as a run is: its start and end count, as a run's do.
double windowedProcess(const std::string& self, const fs::path& base,
                       std::int32_t count) {
  const std::string messages = std::to_string(count);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "--windowed", base.c_str(),
          messages.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("the windowed loop's process failed");
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A base of `count` messages of which every 20th is SPAMMER's, in field
// B, and every 200th in both fields: about 5.5 marks per 100 messages.
void writeMarkedBase(const fs::path& path, std::int32_t count) {
  badmark::sample::Base base;
  base.highMsg = count;
  base.loMsg = 1;
  base.activeMsg = count;
  base.ttlCallrs = 1;
  for (std::int32_t i = 1; i <= count; ++i) {
    base.messages.push_back({i, i % 200 == 0 ? "SPAMMER" : "SYSOP",
                             i % 20 == 0 ? "SPAMMER" : "ALL", 0});
  }
  badmark::sample::writeBase(path.string(), base);
}

// The writes of a plain marking run over a copy of the marked base in
// `dir`, made by a bare loop that walks through 256 KB windows, in one of
// two shapes: each match decided on its header read again alone and its
// header and entry written as the walk meets it (the run's shape before
// power cuts were ordered), or decided on the window and made a batch at a
// time, each header and entry read again right before its write, the
// headers' writeback started as they go and synced before the entries.
double markingLoop(const fs::path& dir, bool ordered) {
  constexpr std::size_t BATCH = 4096;
  const auto start = Clock::now();
  const int msg = ::open((dir / "marked").c_str(), O_RDWR);
  const int ndx = ::open((dir / "marked.ndx").c_str(), O_RDWR);
  unsigned char header[128];
  if (::pread(msg, header, sizeof header, 0) != 128) fail("short base");
  const std::int64_t highMsg = wholeOf(header);
  struct Mark {
    off_t entryAt;
    off_t recordAt;
    unsigned char entry[4];
  };
  std::vector<Mark> batch;
  unsigned char record[128];
  unsigned char again[128];
  unsigned char a[25];
  std::size_t written = 0;
  const auto makeBatch = [&] {
    for (const Mark& m : batch) {
      unsigned char entry[4];
      if (::pread(ndx, entry, 4, m.entryAt) != 4 ||
          ::pread(msg, again, 128, m.recordAt) != 128) {
        fail("cannot read again");
      }
      again[120] = 0xE2;
      if (::pwrite(msg, again, 128, m.recordAt) != 128) fail("write");
      if (++written % 512 == 0) {
        ::sync_file_range(msg, 0, 0, SYNC_FILE_RANGE_WRITE);
      }
    }
    if (!batch.empty() && ::fdatasync(msg) != 0) fail("sync");
    for (const Mark& m : batch) {
      unsigned char entry[4];
      if (::pread(ndx, entry, 4, m.entryAt) != 4 ||
          ::pwrite(ndx, m.entry, 4, m.entryAt) != 4) {
        fail("entry");
      }
    }
    batch.clear();
  };
  std::vector<unsigned char> entries(WINDOW);
  std::vector<unsigned char> records(WINDOW);
  off_t entriesAt = -1;
  off_t recordsAt = -1;
  struct stat index {};
  if (::fstat(ndx, &index) != 0) fail("cannot stat the index");
  for (off_t entryAt = 0; entryAt + 4 <= index.st_size; entryAt += 4) {
    const std::int64_t r = wholeOf(windowAt(ndx, entries, entriesAt, entryAt));
    if (r <= 1) continue;
    const auto recordAt = static_cast<off_t>(r - 1) * 128;
    const unsigned char* held = windowAt(msg, records, recordsAt, recordAt);
    const int marks =
        (trimUpper(held + 23, a) == 7 && !std::memcmp(a, "SPAMMER", 7)) +
        (trimUpper(held + 58, a) == 7 && !std::memcmp(a, "SPAMMER", 7));
    const bool last = wholeOf(held + 1) == highMsg;
    // Today's shape decides a match on the header read again, alone.
    if (marks > 0 && !ordered && ::pread(msg, record, 128, recordAt) != 128) {
      fail("short base");
    }
    for (int i = 0; i < marks; ++i) {
      Mark m{entryAt, recordAt, {}};
      const auto negated =
          badmark::sample::encodeWhole(static_cast<std::int32_t>(-r));
      std::memcpy(m.entry, negated.data(), 4);
      if (!ordered) {
        record[120] = 0xE2;
        if (::pwrite(msg, record, 128, recordAt) != 128 ||
            ::pwrite(ndx, m.entry, 4, entryAt) != 4) {
          fail("write");
        }
      } else {
        batch.push_back(m);
      }
    }
    if (batch.size() >= BATCH) makeBatch();
    if (last) break;
  }
  makeBatch();
  ::close(msg);
  ::close(ndx);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What every figure is taken over: the generated base and the boards that
// list names for it, all under `root`.
struct Setup {
  std::string binary;
  std::string self;
  std::int32_t count;
  fs::path root;
  fs::path base;
};

constexpr int PAIRS = 7;
constexpr std::int32_t PATTERN_COUNT = 300000;
// Names of at most six digits, which no spaced pattern matches.
constexpr std::int32_t MOST_DISTINCT = 1000000;

// With `allWorst`, the boards of every worst set, not only those timed in
// every run.
Setup writeBoards(const std::string& self, std::int32_t count, bool allWorst) {
  const fs::path root =
      makeFolder(fs::temp_directory_path() /
                 ("badmark-bench-" + std::to_string(getpid())));
  const Setup setup{BADMARK_BINARY, self, count, root, root / "base"};
  writeBase(setup.base, count);
  writeBoard(root / "one-name", setup.base, 1);
  writeBoard(root / "ten-thousand", setup.base, 10000);
  writeBoard(root / "million", setup.base, 1000000);
  writeBoard(root / "near-misses", setup.base, 10000, true);
  writePatternBoard(root / "patterns", setup.base);
  writeLinesBoard(root / "spaced-patterns", setup.base, spacedLines());
  const fs::path patternBase = root / "base-300k";
  writeBase(patternBase, PATTERN_COUNT);
  writeBoard(root / "one-name-300k", patternBase, 1);
  writePatternBoard(root / "patterns-300k", patternBase);
  // Every name its own: none is remembered as matching nothing.
  const fs::path distinctBase = root / "base-distinct";
  writeBase(distinctBase, count, std::min(count, MOST_DISTINCT));
  writeBoard(root / "one-name-distinct", distinctBase, 1);
  writeLinesBoard(root / "spaced-distinct", distinctBase, spacedLines());
  writeLinesBoard(root / "floating-distinct", distinctBase, floatingLines());
  // The bases of the worst sets timed, with a board of one name each.
  using BaseWriter = void (*)(const fs::path&, std::int32_t);
  constexpr BaseWriter WRITERS[] = {writeBothDistinctBase, writeDigitsBase,
                                    writeSwitchingBase, writeLyingBase};
  std::vector<bool> written(std::size(WRITERS), false);
  for (const WorstSet& worst : WORST_SETS) {
    if (!allWorst && !worst.everyRun) continue;
    const auto b = static_cast<std::size_t>(worst.base);
    const fs::path base = root / (std::string(ALONE_BOARDS[b]) + "-base");
    if (!written[b]) {
      WRITERS[b](base, count);
      writeBoard(root / ALONE_BOARDS[b], base, 1);
      written[b] = true;
    }
    writeLinesBoard(root / worst.name, base, worst.lines());
  }
  return setup;
}

// The dry run against the bare and the windowed loops, and 10,000 names
// against one; the dry runs' times, which the check is set beside.
std::vector<double> printScanFigures(const Setup& s) {
  bareLoop(s.base, s.count);  // warm the page cache
  std::vector<double> bare, windowed, windowedApart, one, many, ratios,
      limitRatios, limitRatiosApart;
  for (int i = 0; i < PAIRS; ++i) {
    bare.push_back(bareLoop(s.base, s.count));
    windowed.push_back(windowedLoop(s.base, s.count));
    windowedApart.push_back(windowedProcess(s.self, s.base, s.count));
    one.push_back(
        runBadmark(s.binary, s.root / "one-name", "--dry-run").seconds);
    limitRatios.push_back(one.back() / windowed.back());
    limitRatiosApart.push_back(one.back() / windowedApart.back());
    many.push_back(
        runBadmark(s.binary, s.root / "ten-thousand", "--dry-run").seconds);
    ratios.push_back(many.back() / one.back());
  }
  const double perEntry = 1e9 / s.count;
  std::printf("messages                         %d\n", s.count);
  std::printf("bare pread loop                  %8.1f ns/entry\n",
              median(bare) * perEntry);
  std::printf("windowed loop (the limit)        %8.1f ns/entry\n",
              median(windowed) * perEntry);
  std::printf("dry run, 1 name                  %8.1f ns/entry\n",
              median(one) * perEntry);
  std::printf("dry run / windowed loop          %8.3f (median of %d pairs)\n",
              median(limitRatios), PAIRS);
  std::printf("windowed loop, own process       %8.1f ns/entry\n",
              median(windowedApart) * perEntry);
  std::printf("dry run / windowed loop, process %8.3f (median of %d pairs)\n",
              median(limitRatiosApart), PAIRS);
  std::printf("dry run, 10,000 names            %8.1f ns/entry\n",
              median(many) * perEntry);
  std::printf("10,000 names / 1 name            %8.3f (median of %d pairs)\n",
              median(ratios), PAIRS);
  return one;
}

// The patterns of board `listed` against one name on board `alone`, in
// `pairs` pairs, each run once before, and the order within a pair
// alternated, so that neither run is always the one that follows a base
// just written or the other run; the pattern runs' times go to `times`.
double patternRatio(const Setup& s, const std::string& listedBoard,
                    const std::string& aloneBoard, int pairs,
                    std::vector<double>& times) {
  const fs::path alone = s.root / aloneBoard;
  const fs::path listed = s.root / listedBoard;
  runBadmark(s.binary, alone, "--dry-run");
  runBadmark(s.binary, listed, "--dry-run", "--patterns");
  std::vector<double> paired;
  for (int i = 0; i < pairs; ++i) {
    double single = 0;
    if (i % 2 == 0) single = runBadmark(s.binary, alone, "--dry-run").seconds;
    times.push_back(
        runBadmark(s.binary, listed, "--dry-run", "--patterns").seconds);
    if (i % 2 != 0) single = runBadmark(s.binary, alone, "--dry-run").seconds;
    paired.push_back(times.back() / single);
  }
  return median(paired);
}

void printPatternFigures(const Setup& s) {
  // Runs over 300,000 messages are short, and a neighbour's burst moves
  // one of them by tens of percent: three times the pairs.
  constexpr int SHORT_PAIRS = 3 * PAIRS;
  std::vector<double> patterns300k, patterns, spaced, distinct, floating;
  const double ratio300k = patternRatio(s, "patterns-300k", "one-name-300k",
                                        SHORT_PAIRS, patterns300k);
  const double ratioBig =
      patternRatio(s, "patterns", "one-name", PAIRS, patterns);
  const double ratioSpaced =
      patternRatio(s, "spaced-patterns", "one-name", PAIRS, spaced);
  const double ratioDistinct =
      patternRatio(s, "spaced-distinct", "one-name-distinct", PAIRS, distinct);
  const double ratioFloating = patternRatio(
      s, "floating-distinct", "one-name-distinct", PAIRS, floating);
  std::printf("dry run, 100 patterns, 300,000    %8.1f ns/entry\n",
              median(patterns300k) * 1e9 / PATTERN_COUNT);
  std::printf("100 patterns / 1 name, 300,000   %8.3f (median of %d pairs)\n",
              ratio300k, SHORT_PAIRS);
  std::printf("dry run, 100 patterns            %8.1f ns/entry\n",
              median(patterns) * 1e9 / s.count);
  std::printf("100 patterns / 1 name            %8.3f (median of %d pairs)\n",
              ratioBig, PAIRS);
  std::printf("dry run, 5,000 spaced patterns   %8.1f ns/entry\n",
              median(spaced) * 1e9 / s.count);
  std::printf("5,000 spaced patterns / 1 name   %8.3f (median of %d pairs)\n",
              ratioSpaced, PAIRS);
  std::printf("dry run, spaced, distinct names  %8.1f ns/entry\n",
              median(distinct) * 1e9 / s.count);
  std::printf("spaced / 1 name, distinct names  %8.3f (median of %d pairs)\n",
              ratioDistinct, PAIRS);
  std::printf("dry run, floating, distinct      %8.1f ns/entry\n",
              median(floating) * 1e9 / s.count);
  std::printf("floating / 1 name, distinct      %8.3f (median of %d pairs)\n",
              ratioFloating, PAIRS);
}

// A set that the engine takes far past its goal takes seconds a run: its
// first run stands for its runs, beside one run of one name, and one that
// takes longer than a limit is stopped there.
constexpr double SLOW_RUN_SECONDS = 0.2;
constexpr double STOPPED_RUN_SECONDS = 1.5;

// A dry run with --patterns on board `dir`, stopped after `limit` seconds:
// its time, or nothing when it was stopped.
std::optional<double> limitedPatternRun(const std::string& binary,
                                        const fs::path& dir, double limit) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), "--dry-run", "--patterns",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::duration<double>(Clock::now() - start).count() > limit) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    ::usleep(1000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("badmark --patterns failed in " + dir.string());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The worst sets timed in every run, or all of them.
void printWorstPatternFigures(const Setup& s, bool all) {
  for (const WorstSet& worst : WORST_SETS) {
    if (!all && !worst.everyRun) continue;
    const std::string aloneBoard = ALONE_BOARDS[static_cast<int>(worst.base)];
    const fs::path alone = s.root / aloneBoard;
    runBadmark(s.binary, alone, "--dry-run");
    const std::optional<double> first =
        limitedPatternRun(s.binary, s.root / worst.name, STOPPED_RUN_SECONDS);
    const std::string label = worst.label;
    std::vector<double> times;
    double ratio = 0;
    std::string pairs = "median of " + std::to_string(PAIRS) + " pairs";
    if (!first) {
      const double single = runBadmark(s.binary, alone, "--dry-run").seconds;
      std::printf("%-33s  over %.1f s\n", ("dry run, " + label).c_str(),
                  STOPPED_RUN_SECONDS);
      std::printf("%-33s  over %.0f (1 run, stopped after it)\n",
                  (label + " / 1 name").c_str(), STOPPED_RUN_SECONDS / single);
      continue;
    }
    if (*first > SLOW_RUN_SECONDS) {
      times.push_back(*first);
      ratio = *first / runBadmark(s.binary, alone, "--dry-run").seconds;
      pairs = "1 pair: a run takes over 0.2 s";
    } else {
      ratio = patternRatio(s, worst.name, aloneBoard, PAIRS, times);
    }
    std::printf("%-33s%8.1f ns/entry\n", ("dry run, " + label).c_str(),
                median(times) * 1e9 / s.count);
    std::printf("%-33s%8.3f (%s)\n", (label + " / 1 name").c_str(), ratio,
                pairs.c_str());
  }
}

void printMemoryFigures(const Setup& s) {
  const long one = peakMemoryKb(s.self, s.root / "one-name", "--dry-run");
  const long million = peakMemoryKb(s.self, s.root / "million", "--dry-run");
  std::printf("peak memory, 1 name              %8ld KiB\n", one);
  std::printf("peak memory, 1,000,000 names     %8ld KiB\n", million);
}

// The check with one name and with 10,000 near misses, and beside the dry
// runs `dry` timed pair by pair.
void printCheckFigures(const Setup& s, const std::vector<double>& dry) {
  std::vector<double> checkOne, checkMany, checkRatios, checkVsDry;
  for (int i = 0; i < PAIRS; ++i) {
    checkOne.push_back(
        runBadmark(s.binary, s.root / "one-name", "--check").seconds);
    checkMany.push_back(
        runBadmark(s.binary, s.root / "near-misses", "--check").seconds);
    checkRatios.push_back(checkMany.back() / checkOne.back());
    checkVsDry.push_back(checkOne.back() / dry[static_cast<std::size_t>(i)]);
  }
  const long peak = peakMemoryKb(s.self, s.root / "one-name", "--check");
  const double perEntry = 1e9 / s.count;
  std::printf(
      "check, 1 name                    %8.1f ns/entry  (%.3fx dry run)\n",
      median(checkOne) * perEntry, median(checkVsDry));
  std::printf("check, 10,000 names, near misses %8.1f ns/entry\n",
              median(checkMany) * perEntry);
  std::printf("10,000 names / 1 name, check     %8.3f (median of %d pairs)\n",
              median(checkRatios), PAIRS);
  std::printf("peak memory, check, 1 name       %8ld KiB\n", peak);
}

// Marking runs change their base: each run gets a fresh copy, on the build
// directory's disk, where a journal's syncs cost what they cost.
void printJournalFigures(const Setup& s) {
  const fs::path disk = makeFolder(fs::path(s.binary).parent_path() /
                                   ("bench-" + std::to_string(getpid())));
  writeMarkedBase(disk / "marked", 100000);
  std::vector<double> journaledRatios, plainRuns, ordered, today, shapes,
      plainVsToday;
  const auto freshCopy = [&](const char* name) {
    const fs::path dir = disk / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* file : {"marked", "marked.ndx"}) {
      fs::copy_file(disk / file, dir / file);
    }
    return dir;
  };
  for (int i = 0; i < PAIRS; ++i) {
    today.push_back(markingLoop(freshCopy("today"), false));
    ordered.push_back(markingLoop(freshCopy("ordered"), true));
    shapes.push_back(ordered.back() / today.back());
  }
  for (int i = 0; i < PAIRS; ++i) {
    double seconds[2];
    for (const bool journaled : {false, true}) {
      const fs::path dir = disk / (journaled ? "journaled" : "plain");
      fs::remove_all(dir);
      fs::create_directories(dir);
      for (const char* file : {"marked", "marked.ndx"}) {
        fs::copy_file(disk / file, dir / file);
      }
      writeText(dir / "NITS", "SPAMMER\r\n");
      writeText(dir / "MSGBASES", "marked\r\n");
      seconds[journaled] =
          journaled ? runBadmark(s.binary, dir, "--journal", "journal").seconds
                    : runBadmark(s.binary, dir, "--quiet").seconds;
    }
    journaledRatios.push_back(seconds[1] / seconds[0]);
    plainRuns.push_back(seconds[0]);
    plainVsToday.push_back(seconds[0] / today[static_cast<std::size_t>(i)]);
  }
  std::printf("journaled / plain, 5,500 marks   %8.3f (median of %d pairs)\n",
              median(journaledRatios), PAIRS);
  std::printf("plain run, 5,500 marks           %8.1f ms\n",
              median(plainRuns) * 1e3);
  std::printf("marking loop, unordered writes   %8.1f ms\n",
              median(today) * 1e3);
  std::printf("marking loop, power-cut order    %8.1f ms\n",
              median(ordered) * 1e3);
  std::printf("power-cut order / unordered loop %8.3f (median of %d pairs)\n",
              median(shapes), PAIRS);
  std::printf("plain run / unordered loop       %8.3f (median of %d pairs)\n",
              median(plainVsToday), PAIRS);
  std::error_code kept;
  fs::remove_all(disk, kept);
}

// A board of one marked base of `count` messages in `dir`.
void writeUndoBoard(const fs::path& dir, std::int32_t count) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  writeMarkedBase(dir / "marked", count);
  writeText(dir / "NITS", "SPAMMER\r\n");
  writeText(dir / "MSGBASES", "marked\r\n");
}

// An undo timed against the journaled run that made its marks, over
// 1,000,000 messages (55,000 marks) on the build directory's disk.
void printUndoFigures(const Setup& s) {
  const fs::path dir = makeFolder(fs::path(s.binary).parent_path() /
                                  ("bench-undo-" + std::to_string(getpid())));
  std::vector<double> ratios;
  for (int i = 0; i < 3; ++i) {
    writeUndoBoard(dir, 1000000);
    const double run =
        runBadmark(s.binary, dir, "--journal", "journal").seconds;
    const double undo = runBadmark(s.binary, dir, "--undo", "journal").seconds;
    ratios.push_back(undo / run);
  }
  std::printf("undo / journaled run, 55,000 marks %6.3f (median of 3 pairs)\n",
              median(ratios));
  std::error_code kept;
  fs::remove_all(dir, kept);
}

// The peak memory of an undo over a journal of at least 400 MB: runs over
// a marked base of `count` messages, each undone, until the journal holds
// that much.
void printBigUndoFigures(const Setup& s, std::int32_t count) {
  const fs::path dir = s.root / "big-undo";
  writeUndoBoard(dir, count);
  const std::uintmax_t enough = 400u << 20;
  while (!fs::exists(dir / "journal") ||
         fs::file_size(dir / "journal") < enough) {
    runBadmark(s.binary, dir, "--journal", "journal");
    if (fs::file_size(dir / "journal") >= enough) break;
    runBadmark(s.binary, dir, "--undo", "journal");
  }
  // The journal as the undo reads it, before its own records; the dry run
  // first, which leaves it so.
  const std::uintmax_t bytes = fs::file_size(dir / "journal");
  const long dryPeak = peakMemoryKb(s.self, dir, "--undo=journal", "--dry-run");
  const long peak = peakMemoryKb(s.self, dir, "--undo", "journal");
  std::printf("undo, %ju MB journal            peak %ld KiB\n", bytes >> 20,
              peak);
  std::printf("undo --dry-run, same journal     peak %ld KiB\n", dryPeak);
  fs::remove_all(dir);
}

// A dry run and a check over a base of `count` messages, written in place
// of the first base, which it no longer needs.
void printBigBaseFigures(const Setup& s, std::int32_t count) {
  fs::remove(s.base);
  fs::remove(s.base.string() + ".ndx");
  const fs::path bigBase = s.root / "big";
  const fs::path board = s.root / "big-board";
  writeBase(bigBase, count);
  writeBoard(board, bigBase, 1);
  runBadmark(s.binary, board, "--dry-run");  // warm the cache
  const double dry = runBadmark(s.binary, board, "--dry-run").seconds;
  const double limit = windowedLoop(bigBase, count);
  const double limitApart = windowedProcess(s.self, bigBase, count);
  const double check = runBadmark(s.binary, board, "--check").seconds;
  const long dryPeak = peakMemoryKb(s.self, board, "--dry-run");
  const long checkPeak = peakMemoryKb(s.self, board, "--check");
  std::printf("messages                         %d\n", count);
  std::printf("dry run                          %8.2f s, peak %ld KiB\n", dry,
              dryPeak);
  std::printf("dry run / windowed loop          %8.3f\n", dry / limit);
  std::printf("dry run / windowed loop, process %8.3f\n", dry / limitApart);
  std::printf("check                            %8.2f s, peak %ld KiB\n", check,
              checkPeak);
}

}  // namespace

int main(int argc, char** argv) {
  // The two roles this program takes in a process of its own.
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--launch") {
    writeText(
        argv[3],
        std::to_string(
            runBadmark(BADMARK_BINARY, argv[2], argv[4], argv[5]).maxRssKb));
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--windowed") {
    windowedLoop(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--print-set") {
    for (const WorstSet& worst : WORST_SETS) {
      if (argv[2] != std::string(worst.name)) continue;
      for (const std::string& line : worst.lines()) {
        std::printf("%s\r\n", line.c_str());
      }
      return 0;
    }
    fail(std::string("no set ") + argv[2]);
  }
  try {
    if ((argc == 2 || argc == 3) && std::string(argv[1]) == "--patterns") {
      const Setup setup =
          writeBoards(argv[0], argc > 2 ? std::atoi(argv[2]) : 1000000, true);
      printPatternFigures(setup);
      printWorstPatternFigures(setup, true);
      removeMadeFolders();
      return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--undo") {
      const fs::path root =
          makeFolder(fs::temp_directory_path() /
                     ("badmark-bench-" + std::to_string(getpid())));
      const Setup setup{BADMARK_BINARY, argv[0], 0, root, root / "base"};
      printUndoFigures(setup);
      if (const char* big = std::getenv("BADMARK_BENCH_BIG")) {
        printBigUndoFigures(setup, std::atoi(big));
      }
      removeMadeFolders();
      return 0;
    }
    const Setup setup =
        writeBoards(argv[0], argc > 1 ? std::atoi(argv[1]) : 1000000, false);
    const std::vector<double> dryRuns = printScanFigures(setup);
    printPatternFigures(setup);
    printWorstPatternFigures(setup, false);
    printMemoryFigures(setup);
    printCheckFigures(setup, dryRuns);
    printJournalFigures(setup);
    printUndoFigures(setup);
    if (const char* big = std::getenv("BADMARK_BENCH_BIG")) {
      printBigBaseFigures(setup, std::atoi(big));
      printBigUndoFigures(setup, std::atoi(big));
    }
  } catch (const std::exception& e) {
    fail(e.what());
  }
  removeMadeFolders();
  return 0;
}
