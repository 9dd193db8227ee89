#include "msgbase/name_pattern.h"

#include <algorithm>
#include <string_view>

namespace badmark {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

using Fault = NamePattern::Fault;

bool isLowerCase(int byte) { return byte >= 'a' && byte <= 'z'; }

// One member byte of a set, at `i`, which then moves past it; -1 with
// `fault` when it cannot be read.
int setByte(std::string_view p, std::size_t& i, Fault& fault) {
  char c = p[i];
  if (c == '[' && i + 1 < p.size() &&
      (p[i + 1] == ':' || p[i + 1] == '=' || p[i + 1] == '.')) {
    fault = Fault::CLASS;
    return -1;
  }
  if (c == '\\') {
    if (++i == p.size()) {
      fault = Fault::OPEN_SET;
      return -1;
    }
    c = p[i];
  }
  ++i;
  return static_cast<unsigned char>(c);
}

// The set whose `[` stands at `at`, read once: `onRange` gets each member
// range of byte values, low and high; `negated` tells whether `[!` turns it
// around. Where the item after it starts; NONE with `fault` when it cannot
// be read.
template <typename OnRange>
std::size_t readSetRanges(std::string_view p, std::size_t at, bool& negated,
                          Fault& fault, OnRange onRange) {
  std::size_t i = at + 1;
  negated = i < p.size() && p[i] == '!';
  if (negated) ++i;
  for (bool first = true;; first = false) {
    if (i >= p.size()) {
      fault = Fault::OPEN_SET;
      return NONE;
    }
    if (p[i] == ']' && !first) break;
    const int low = setByte(p, i, fault);
    if (low < 0) return NONE;
    int high = low;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      high = setByte(p, i, fault);
      if (high < 0) return NONE;
    }
    onRange(low, high);
  }
  return i + 1;
}

// The same for one byte: whether `byte` is one of the set.
std::size_t readSet(std::string_view p, std::size_t at, int byte, bool& in,
                    Fault& fault) {
  bool member = false;
  bool negated = false;
  const std::size_t next =
      readSetRanges(p, at, negated, fault, [&](int low, int high) {
        if (low <= byte && byte <= high) member = true;
      });
  in = member != negated;
  return next;
}

// Every byte of the set; `next` gets the item after it.
ByteSet setBytes(std::string_view p, std::size_t at, std::size_t& next,
                 Fault& fault) {
  ByteSet members;
  bool negated = false;
  next = readSetRanges(p, at, negated, fault, [&](int low, int high) {
    for (int byte = low; byte <= high; ++byte) {
      members.add(static_cast<unsigned char>(byte));
    }
  });
  if (!negated) return members;
  ByteSet others;
  for (int byte = 0; byte < 256; ++byte) {
    if (!members.contains(static_cast<unsigned char>(byte))) {
      others.add(static_cast<unsigned char>(byte));
    }
  }
  return others;
}

// Whether the set at `at` takes a byte other than a to z; `at` then moves
// past it, unless it cannot be read.
bool setTakesUpperCase(std::string_view p, std::size_t& at, Fault& fault) {
  std::size_t next = NONE;
  const ByteSet members = setBytes(p, at, next, fault);
  if (fault != Fault::NONE) return false;
  at = next;
  for (int byte = 0; byte < 256; ++byte) {
    if (members.contains(static_cast<unsigned char>(byte)) &&
        !isLowerCase(byte)) {
      return true;
    }
  }
  return false;
}

// Whether the one-byte item at `at` takes `byte`; `next` gets the item
// after it. Only for a pattern read without fault.
bool takes(std::string_view p, std::size_t at, unsigned char byte,
           std::size_t& next) {
  switch (p[at]) {
    case '?':
      next = at + 1;
      return true;
    case '[': {
      bool in = false;
      Fault ignored = Fault::NONE;
      next = readSet(p, at, byte, in, ignored);
      return in;
    }
    case '\\':
      next = at + 2;
      return static_cast<unsigned char>(p[at + 1]) == byte;
    default:
      next = at + 1;
      return static_cast<unsigned char>(p[at]) == byte;
  }
}

// The walk from pattern byte `pi` and name byte `ni`. A mismatch goes back
// only to the latest star, which then takes one byte more: any earlier
// star could take no better, so the walk is at most the pattern's length
// per name byte.
bool walk(std::string_view p, std::string_view name, std::size_t pi,
          std::size_t ni) {
  std::size_t starP = NONE;
  std::size_t starN = 0;
  while (ni < name.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      starP = pi;
      starN = ni;
      continue;
    }
    std::size_t next = 0;
    if (pi < p.size() &&
        takes(p, pi, static_cast<unsigned char>(name[ni]), next)) {
      pi = next;
      ++ni;
      continue;
    }
    if (starP == NONE) return false;
    pi = starP;
    ni = ++starN;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// Whether the pattern `p`, read without fault, with only stars around its
// one one-byte item, matches every name of 1 to 25 printable bytes, as a
// comparison name holds them. Such a name has at least one byte, so a
// pattern of two items or more misses the names of one byte, and one of
// one item without a star misses those of two.
bool takesEveryName(std::string_view p) {
  const std::size_t item = p.find_first_not_of('*');
  const bool starBefore = item > 0;
  std::size_t next = 0;
  takes(p, item, 'A', next);
  const bool starAfter = next < p.size();
  if (!starBefore && !starAfter) return false;
  for (int byte = ' '; byte <= '~'; ++byte) {
    if (isLowerCase(byte)) continue;
    // A name never ends in a blank, so only a leading item need take one.
    if (byte == ' ' && starBefore) continue;
    if (!takes(p, item, static_cast<unsigned char>(byte), next)) return false;
  }
  return true;
}

}  // namespace

bool isPatternLine(std::string_view line) {
  return line.find_first_of("*?[") != std::string_view::npos;
}

NamePattern::NamePattern(std::string_view text)
    : text_(text), prefix_(std::min(text.find_first_of("*?[\\"), text.size())) {
  for (std::size_t i = 0; i < text.size() && fault_ == Fault::NONE;) {
    int literal = -1;
    switch (text[i]) {
      case '*':
        star_ = true;
        endStar_ = true;
        ++i;
        continue;
      case '?':
        ++i;
        break;
      case '[':
        if (!setTakesUpperCase(text, i, fault_)) upperCase_ = false;
        break;
      case '\\':
        if (i + 1 == text.size()) {
          fault_ = Fault::LONE_ESCAPE;
          break;
        }
        literal = static_cast<unsigned char>(text[i + 1]);
        i += 2;
        break;
      default:
        literal = static_cast<unsigned char>(text[i]);
        ++i;
        break;
    }
    all_ = false;
    endStar_ = false;
    ++minLength_;
    if (isLowerCase(literal)) upperCase_ = false;
  }
  if (fault_ != Fault::NONE) {
    upperCase_ = false;
    return;
  }
  everyName_ = star_ && (all_ || (minLength_ == 1 && takesEveryName(text)));
}

std::vector<PatternItem> NamePattern::items() const {
  std::vector<PatternItem> items;
  bool star = false;
  for (std::size_t i = 0; i < text_.size();) {
    if (text_[i] == '*') {
      star = true;
      ++i;
      continue;
    }
    PatternItem item{{}, star};
    std::size_t next = i;
    if (text_[i] == '[') {
      Fault ignored = Fault::NONE;
      item.bytes = setBytes(text_, i, next, ignored);
    } else if (text_[i] == '?') {
      item.bytes.addEvery();
      next = i + 1;
    } else {
      // A literal, escaped or not, is the byte it ends with.
      takes(text_, i, 0, next);
      item.bytes.add(static_cast<unsigned char>(text_[next - 1]));
    }
    items.push_back(item);
    star = false;
    i = next;
  }
  return items;
}

bool NamePattern::matches(std::string_view name) const {
  if (fault_ != Fault::NONE || name.size() < minLength_ ||
      (!star_ && name.size() != minLength_) ||
      name.substr(0, prefix_) != text_.substr(0, prefix_)) {
    return false;
  }
  return walk(text_, name, prefix_, prefix_);
}

}  // namespace badmark
