#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace badmark {

// A set of byte values.
class ByteSet {
 public:
  bool contains(unsigned char byte) const {
    return (words_[byte >> 6] >> (byte & 63U) & 1U) != 0;
  }
  void add(unsigned char byte) {
    words_[byte >> 6] |= std::uint64_t{1} << (byte & 63U);
  }
  void addEvery() { words_.fill(~std::uint64_t{0}); }
  // Adds every byte from `low` to `high`, none when `high` is below `low`.
  void addRange(unsigned char low, unsigned char high) {
    for (unsigned byte = low; byte <= high;) {
      const unsigned last = std::min<unsigned>(high, byte | 63U);
      words_[byte >> 6] |= (~std::uint64_t{0} >> (63 - (last & 63U))) &
                           (~std::uint64_t{0} << (byte & 63U));
      byte = last + 1;
    }
  }
  void invert() {
    for (std::uint64_t& word : words_) word = ~word;
  }
  // Whether every byte it holds is one of `other`.
  bool within(const ByteSet& other) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      if ((words_[w] & ~other.words_[w]) != 0) return false;
    }
    return true;
  }
  bool holdsEvery() const {
    for (const std::uint64_t word : words_) {
      if (word != ~std::uint64_t{0}) return false;
    }
    return true;
  }
  // Whether it holds exactly one byte, and the lowest it holds (0 when it
  // holds none).
  bool holdsOne() const {
    int nonZero = 0;
    for (const std::uint64_t word : words_) {
      if (word == 0) continue;
      if ((word & (word - 1)) != 0) return false;
      ++nonZero;
    }
    return nonZero == 1;
  }
  unsigned char lowest() const {
    for (unsigned w = 0; w < words_.size(); ++w) {
      if (words_[w] != 0) {
        return static_cast<unsigned char>(
            w * 64 + static_cast<unsigned>(std::countr_zero(words_[w])));
      }
    }
    return 0;
  }
  std::size_t count() const {
    std::size_t bytes = 0;
    for (const std::uint64_t word : words_) {
      bytes += static_cast<std::size_t>(std::popcount(word));
    }
    return bytes;
  }
  auto operator<=>(const ByteSet&) const = default;

 private:
  std::array<std::uint64_t, 4> words_{};
};

// One byte of a name as a pattern takes it, and whether a star (any run
// of bytes) stands before it.
struct PatternItem {
  ByteSet bytes;
  bool starBefore;
};

// With --patterns, a NITS line that holds a `*`, `?` or `[` is a pattern;
// every other line is an exact name.
bool isPatternLine(std::string_view line);

// A pattern over the bytes of a comparison name: `*` is any run of bytes
// (none too), `?` one byte, `[...]` one byte of a set of bytes and ranges
// of byte values (`[!...]` one byte not in it; a `]` first is a member),
// `\` the next byte as itself. No locale and no character classes. Read
// once, when made, into its items; a match costs at most the items times
// the name's bytes, whatever the stars and however long the sets. Holds a
// view of its text, which must outlive it; copies share the items.
class NamePattern {
 public:
  // Why a pattern cannot be read; one that cannot matches nothing.
  enum class Fault {
    NONE,
    OPEN_SET,     // a `[` never closed
    LONE_ESCAPE,  // a `\` at the end, escaping nothing
    CLASS,        // `[:`, `[=` or `[.` inside a set
  };

  explicit NamePattern(std::string_view text);

  std::string_view text() const { return text_; }
  // The same pattern over `text`, the same bytes held where they outlive
  // the copy; the copy shares the items.
  NamePattern viewing(std::string_view text) const {
    NamePattern copy = *this;
    copy.text_ = text;
    return copy;
  }
  Fault fault() const { return fault_; }
  bool matches(std::string_view name) const;

  // It matches every comparison name of 1 to 25 printable bytes (space to
  // tilde, upper-cased, no trailing blank): listed, it would mark every
  // message. Told by its shape, not by trying names.
  bool matchesEveryName() const { return everyName_; }
  // The fewest bytes of a name it matches.
  std::size_t minLength() const { return minLength_; }
  // Whether some byte other than a to z meets every one-byte item, so
  // that an upper-cased name can match; false when unreadable.
  bool canMatchUpperCase() const { return upperCase_; }
  // Its one-byte items in order, and whether a star ends it: the pattern
  // as an automaton reads it. Only for a pattern read without fault.
  std::vector<PatternItem> items() const;
  bool endsWithStar() const { return endStar_; }

 private:
  struct Step;
  struct Compiled;

  std::string_view text_;
  std::shared_ptr<const Compiled> compiled_;
  Fault fault_ = Fault::NONE;
  bool all_ = true;
  bool star_ = false;
  bool endStar_ = false;
  bool everyName_ = false;
  bool upperCase_ = true;
  std::size_t minLength_ = 0;
  // Leading bytes that stand for themselves, compared before the walk.
  std::size_t prefix_ = 0;
};

}  // namespace badmark
