#include "msgbase/name_pattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

// Every byte of the set whose `[` stands at `at`; `next` gets where the
// item after it starts, NONE with `fault` when it cannot be read.
ByteSet setBytes(std::string_view p, std::size_t at, std::size_t& next,
                 Fault& fault) {
  ByteSet members;
  next = NONE;
  std::size_t i = at + 1;
  const bool negated = i < p.size() && p[i] == '!';
  if (negated) ++i;
  for (bool first = true;; first = false) {
    if (i >= p.size()) {
      fault = Fault::OPEN_SET;
      return members;
    }
    if (p[i] == ']' && !first) break;
    // Most members stand for themselves: no escape, class or range.
    if (p[i] != '\\' && p[i] != '[' &&
        (i + 2 >= p.size() || p[i + 1] != '-' || p[i + 2] == ']')) {
      members.add(static_cast<unsigned char>(p[i++]));
      continue;
    }
    const int low = setByte(p, i, fault);
    if (low < 0) return members;
    int high = low;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      high = setByte(p, i, fault);
      if (high < 0) return members;
    }
    members.addRange(static_cast<unsigned char>(low),
                     static_cast<unsigned char>(high));
  }
  next = i + 1;
  if (negated) members.invert();
  return members;
}

// The bytes of the one-byte item at `i`, which then moves past it; `fault`
// when it cannot be read.
ByteSet itemBytes(std::string_view p, std::size_t& i, Fault& fault) {
  ByteSet bytes;
  switch (p[i]) {
    case '?':
      bytes.addEvery();
      ++i;
      break;
    case '[': {
      std::size_t next = NONE;
      bytes = setBytes(p, i, next, fault);
      if (fault == Fault::NONE) i = next;
      break;
    }
    case '\\':
      if (i + 1 == p.size()) {
        fault = Fault::LONE_ESCAPE;
        break;
      }
      bytes.add(static_cast<unsigned char>(p[i + 1]));
      i += 2;
      break;
    default:
      bytes.add(static_cast<unsigned char>(p[i]));
      ++i;
      break;
  }
  return bytes;
}

bool takesUpperCase(const ByteSet& bytes) {
  static const ByteSet lowerCase = [] {
    ByteSet letters;
    letters.addRange('a', 'z');
    return letters;
  }();
  return !bytes.within(lowerCase);
}

// Whether a pattern of one item `bytes` between stars matches every name
// of 1 to 25 printable bytes, as a comparison name holds them. Such a name
// has at least one byte, so a pattern of two items or more misses the
// names of one byte, and one of one item without a star misses those of
// two.
bool takesEveryName(const ByteSet& bytes, bool starBefore) {
  for (int byte = ' '; byte <= '~'; ++byte) {
    if (isLowerCase(byte)) continue;
    // A name never ends in a blank, so only a leading item need take one.
    if (byte == ' ' && starBefore) continue;
    if (!bytes.contains(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

}  // namespace

// One item as the walk reads it: a byte to equal, any byte, or one of the
// pattern's sets, so that a literal costs no set and a set is read once.
struct NamePattern::Step {
  enum class Kind : std::uint8_t { BYTE, ANY, SET };
  Kind kind;
  bool starBefore;
  unsigned char byte;
  std::uint32_t set;
};

struct NamePattern::Compiled {
  // Items [begin, end) after a star, and the one of them that takes the
  // fewest bytes, looked for first.
  struct Run {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t anchor;
  };

  std::vector<Step> steps;
  std::vector<ByteSet> sets;
  // Items before the first star.
  std::size_t leading = 0;
  std::vector<Run> runs;

  bool takes(const Step& step, unsigned char byte) const {
    switch (step.kind) {
      case Step::Kind::BYTE:
        return step.byte == byte;
      case Step::Kind::ANY:
        return true;
      default:
        return sets[step.set].contains(byte);
    }
  }
  void add(const ByteSet& bytes, bool starBefore);
  ByteSet bytesOf(const Step& step) const;
  void formRuns();
  // Whether the run's items take the name's bytes from `at` on.
  bool runAt(const Run& run, std::string_view name, std::size_t at) const {
    for (std::size_t i = run.begin; i < run.end; ++i, ++at) {
      if (!takes(steps[i], static_cast<unsigned char>(name[at]))) return false;
    }
    return true;
  }
  // The first place from `at` up to `lastPlace` where the run's anchor
  // takes its byte; past `lastPlace` when there is none.
  std::size_t anchorFrom(const Run& run, std::string_view name, std::size_t at,
                         std::size_t lastPlace) const {
    const Step& anchor = steps[run.begin + run.anchor];
    const std::string_view bytes = name.substr(run.anchor);
    if (anchor.kind == Step::Kind::BYTE) {
      while (at <= lastPlace &&
             static_cast<unsigned char>(bytes[at]) != anchor.byte) {
        ++at;
      }
      return at;
    }
    while (at <= lastPlace &&
           !takes(anchor, static_cast<unsigned char>(bytes[at]))) {
      ++at;
    }
    return at;
  }
  bool walk(std::string_view name, std::size_t from, bool endStar) const;
};

void NamePattern::Compiled::add(const ByteSet& bytes, bool starBefore) {
  Step step{Step::Kind::BYTE, starBefore, bytes.lowest(), 0};
  if (bytes.holdsEvery()) {
    step.kind = Step::Kind::ANY;
  } else if (!bytes.holdsOne()) {
    // A set repeated in a row (`[0-9][0-9]`) is kept once; looking further
    // back would cost a line of many sets their square.
    const std::size_t back = std::min<std::size_t>(sets.size(), 4);
    const auto found = std::find(sets.end() - static_cast<std::ptrdiff_t>(back),
                                 sets.end(), bytes);
    step.kind = Step::Kind::SET;
    step.set = static_cast<std::uint32_t>(found - sets.begin());
    if (found == sets.end()) sets.push_back(bytes);
  }
  steps.push_back(step);
}

ByteSet NamePattern::Compiled::bytesOf(const Step& step) const {
  ByteSet bytes;
  switch (step.kind) {
    case Step::Kind::BYTE:
      bytes.add(step.byte);
      break;
    case Step::Kind::ANY:
      bytes.addEvery();
      break;
    default:
      bytes = sets[step.set];
      break;
  }
  return bytes;
}

void NamePattern::Compiled::formRuns() {
  while (leading < steps.size() && !steps[leading].starBefore) ++leading;
  std::size_t fewest = 0;
  for (std::size_t i = leading; i < steps.size(); ++i) {
    const std::size_t bytes = bytesOf(steps[i]).count();
    if (steps[i].starBefore) {
      runs.push_back({static_cast<std::uint32_t>(i), 0, 0});
      fewest = bytes + 1;
    }
    Run& run = runs.back();
    run.end = static_cast<std::uint32_t>(i + 1);
    if (bytes < fewest) {
      fewest = bytes;
      run.anchor = static_cast<std::uint32_t>(i - run.begin);
    }
  }
}

// The pattern is runs of items with a star before each run but the first.
// The first run is held to the name's start and, without a star at the
// end, the last to its end; every run between is taken at the first place
// it fits. No later place could do better: the runs after it would have
// less room, never more. So each run is tried at most once per name byte.
bool NamePattern::Compiled::walk(std::string_view name, std::size_t from,
                                 bool endStar) const {
  // Every item takes a byte: past this no place below can wrap or fall
  // outside the name.
  if (name.size() < steps.size()) return false;
  std::size_t floating = runs.size();
  std::size_t heldEnd = steps.size();
  std::size_t end = name.size();
  // The held end first: a pattern tried for a key at its start mostly
  // holds the rest of its start too.
  if (!endStar && !runs.empty()) {
    const Run& held = runs[--floating];
    heldEnd = held.begin;
    end -= held.end - held.begin;
    if (!runAt(held, name, end)) return false;
  }
  for (std::size_t i = from; i < leading; ++i) {
    if (!takes(steps[i], static_cast<unsigned char>(name[i]))) return false;
  }
  if (runs.empty()) return endStar || leading == name.size();
  std::size_t at = leading;
  for (std::size_t r = 0; r < floating; ++r) {
    const Run& run = runs[r];
    // The items still to place need as many bytes before the held end.
    const std::size_t lastPlace = end - (heldEnd - run.begin);
    for (;; ++at) {
      at = anchorFrom(run, name, at, lastPlace);
      if (at > lastPlace) return false;
      if (runAt(run, name, at)) break;
    }
    at += run.end - run.begin;
  }
  return true;
}

bool isPatternLine(std::string_view line) {
  return line.find_first_of("*?[") != std::string_view::npos;
}

NamePattern::NamePattern(std::string_view text)
    : text_(text), prefix_(std::min(text.find_first_of("*?[\\"), text.size())) {
  auto compiled = std::make_shared<Compiled>();
  bool starBefore = false;
  for (std::size_t i = 0; i < text.size() && fault_ == Fault::NONE;) {
    if (text[i] == '*') {
      star_ = true;
      endStar_ = true;
      starBefore = true;
      ++i;
      continue;
    }
    const ByteSet bytes = itemBytes(text, i, fault_);
    all_ = false;
    endStar_ = false;
    ++minLength_;
    if (fault_ != Fault::NONE) break;
    if (!takesUpperCase(bytes)) upperCase_ = false;
    compiled->add(bytes, starBefore);
    starBefore = false;
  }
  if (fault_ != Fault::NONE) {
    upperCase_ = false;
    return;
  }
  everyName_ =
      star_ && (all_ || (minLength_ == 1 &&
                         takesEveryName(compiled->bytesOf(compiled->steps[0]),
                                        compiled->steps[0].starBefore)));
  compiled->formRuns();
  compiled_ = std::move(compiled);
}

std::vector<PatternItem> NamePattern::items() const {
  std::vector<PatternItem> items;
  if (!compiled_) return items;
  items.reserve(compiled_->steps.size());
  for (const Step& step : compiled_->steps) {
    items.push_back({compiled_->bytesOf(step), step.starBefore});
  }
  return items;
}

bool NamePattern::matches(std::string_view name) const {
  if (fault_ != Fault::NONE || name.size() < minLength_ ||
      (!star_ && name.size() != minLength_) ||
      name.substr(0, prefix_) != text_.substr(0, prefix_)) {
    return false;
  }
  return compiled_->walk(name, prefix_, endStar_);
}

}  // namespace badmark
