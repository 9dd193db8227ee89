// The name-pattern matcher against the C library's fnmatch (flags 0: a
// backslash escapes, no special dots or slashes), in the C locale and with
// POSIXLY_CORRECT set, so that the library takes bytes and a `[^` as the
// matcher does, and, whatever the stars, against every place of the name
// each of the pattern's items can end at. Also holds the shape figures the
// name index and the warnings rule names out by to what a match shows.
// Linux only: Windows has no fnmatch.
//
// Then holds the compiled set of the pattern and any more given to what
// each pattern alone says, with room for few states, so that they are
// dropped and made again: with keys priced without names, where most are
// looked for by their keys; priced by the name itself, met first; and with
// no keys, where all go to the automata; before and after a trial turns
// the automata's patterns end for end.
//
// Input: the pattern, a NUL, the name, then for each further pattern a NUL
// and the pattern.
#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/name_pattern.h"
#include "msgbase/pattern_set.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& pattern,
                       const std::string& name) {
  std::fprintf(stderr, "%s: pattern \"%s\", name \"%s\"\n", what,
               pattern.c_str(), name.c_str());
  std::abort();
}

bool hasLowerCase(std::string_view name) {
  for (const char c : name) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// A comparison name of 1 to 25 printable bytes, as a refused line matches.
bool isPrintableName(std::string_view name) {
  if (name.empty() || name.size() > 25 || name.back() == ' ') return false;
  for (const char c : name) {
    if (c < ' ' || c > '~' || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// fnmatch tries every length of every star: keep its search small.
bool libraryCanAnswer(const std::string& pattern, const std::string& name) {
  double stars = 0;
  for (const char c : pattern) stars += c == '*' ? 1 : 0;
  return std::pow(static_cast<double>(name.size()) + 1, stars) <= 1e6;
}

// Every place of the name each item can end at, item by item: an answer
// whose cost does not grow with the stars, from the items the pattern
// reports of itself.
bool reachesTheEnd(const badmark::NamePattern& p, const std::string& name) {
  std::vector<char> at(name.size() + 1, 0);
  at[0] = 1;
  for (const badmark::PatternItem& item : p.items()) {
    if (item.starBefore) {
      for (std::size_t n = 1; n <= name.size(); ++n) at[n] |= at[n - 1];
    }
    for (std::size_t n = name.size(); n > 0; --n) {
      at[n] = static_cast<char>(
          at[n - 1] != 0 &&
          item.bytes.contains(static_cast<unsigned char>(name[n - 1])));
    }
    at[0] = 0;
  }
  if (p.endsWithStar()) return std::find(at.begin(), at.end(), 1) != at.end();
  return at[name.size()] != 0;
}

// What the name index and the warnings rule names out by holds for a name
// matched.
void holdShape(const badmark::NamePattern& p, const std::string& pattern,
               const std::string& name) {
  if (name.size() < p.minLength()) {
    fail("shorter than minLength", pattern, name);
  }
  if (!p.canMatchUpperCase() && !hasLowerCase(name)) {
    fail("matched without lower case", pattern, name);
  }
}

// The set of every readable pattern of `texts` against each alone.
void holdSet(const std::vector<std::string>& texts, const std::string& name) {
  std::vector<badmark::NamePattern> patterns;
  for (const std::string& text : texts) {
    const badmark::NamePattern p(text);
    if (p.fault() == badmark::NamePattern::Fault::NONE) patterns.push_back(p);
  }
  // The empty name first: every literal byte is one the first names
  // lacked, so that the patterns needing one are walked apart. The trial of
  // which end to read the automata's patterns from may start and end
  // within the names that follow, so that the last is read as it chose.
  badmark::PatternSet set(4096, 1);
  for (const badmark::NamePattern& p : patterns) set.add(p);
  const auto alone = [&](const std::string& n) {
    std::vector<std::uint32_t> matched;
    for (std::uint32_t i = 0; i < patterns.size(); ++i) {
      if (patterns[i].matches(n)) matched.push_back(i);
    }
    return matched;
  };
  if (set.matching("") != alone("")) fail("the set differs", texts[0], "");
  const std::vector<std::uint32_t> matched = alone(name);
  for (int pass = 0; pass < 3; ++pass) {
    if (set.matching(name) != matched) fail("the set differs", texts[0], name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("POSIXLY_CORRECT", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  const std::string pattern = input.substr(0, split);
  const std::size_t end = input.find('\0', split + 1);
  const std::string name = input.substr(split + 1, end - split - 1);
  std::vector<std::string> texts = {pattern};
  for (std::size_t at = end; at != std::string::npos;) {
    const std::size_t next = input.find('\0', at + 1);
    texts.push_back(input.substr(at + 1, next - at - 1));
    at = next;
  }
  holdSet(texts, name);

  const badmark::NamePattern p(pattern);
  const bool ours = p.matches(name);
  if (ours) holdShape(p, pattern, name);
  if (p.matchesEveryName() && isPrintableName(name) && !ours) {
    fail("every name but this", pattern, name);
  }

  if (p.fault() != badmark::NamePattern::Fault::NONE) {
    if (ours) fail("an unreadable pattern matched", pattern, name);
    return 0;
  }
  if (ours != reachesTheEnd(p, name)) {
    fail(ours ? "matched where no place reaches the end"
              : "missed where a place reaches the end",
         pattern, name);
  }
  if (name.find('\0') != std::string::npos ||
      !libraryCanAnswer(pattern, name)) {
    return 0;
  }
  const bool library = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
  if (ours != library)
    fail(ours ? "only ours matched" : "only fnmatch matched", pattern, name);
  return 0;
}
