#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/source_location.h"
#include "msgbase/name_pattern.h"
#include "msgbase/pattern_set.h"

namespace badmark {

// The name a field is compared as: trailing blanks (0x20 only) removed,
// then a to z upper-cased; every other byte stays.
std::string comparisonName(std::string_view field);
// The field with its trailing blanks removed, the first half of that rule.
std::string_view withoutTrailingBlanks(std::string_view field);
// The same into `out`, reusing its storage: the scan forms two names for
// every message and should not allocate for each.
void formComparisonName(std::string_view field, std::string& out);

// Distinct names, each with how often and from which line on it is listed.
// Open addressing over 32-bit slots; each slot refers to a packed record
// (length, bytes, listings, first line) in blocks that never move, so a
// long list costs its own bytes plus a few per name, and growing never
// copies the names.
class NameTable {
 public:
  // A name's record; 0 is none.
  using Ref = std::uint32_t;

  // One more listing of `name`, listed on `line`. The line it was first
  // listed on, or 0 when this is its first listing. A table beyond 2^32
  // bytes of names ends the run with 14, naming `where`.
  std::int32_t add(std::string_view name, std::int32_t line,
                   SourceLocation where = SourceLocation::current());
  Ref find(std::string_view name) const;
  std::int32_t listings(Ref ref) const;
  std::int32_t firstLine(Ref ref) const;
  std::string_view name(Ref ref) const;
  std::size_t size() const { return used_; }

 private:
  struct Header;
  const char* at(Ref ref) const;
  char* at(Ref ref);
  Ref append(std::string_view name, std::int32_t line, SourceLocation where);
  void grow();

  std::vector<Ref> slots_;
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t blockUsed_ = 0;
};

// Name fields known to match nothing listed, by their bytes, up to a
// bound: a base's names repeat, so that most fields cost one probe here,
// neither forming their name nor trying the patterns. Open addressing over
// slots that hold the field itself, so that a probe reads one place; a
// field of at most 16 bytes without its trailing blanks is kept as those
// 16, so that the slots of a board's names stay in cache beside the reads.
// A field is kept the second time it is met unmatched (by a fingerprint
// in a table of its own, which a later field may overwrite): a base whose
// names rarely repeat would fill the slots with fields never met again, at
// a write to memory each. Once the bound is reached, a probe that mostly
// misses costs a read from memory for nothing: probes are then made for a
// sample of the fields only, until they hit again.
class UnmatchedFields {
 public:
  // A name field (of a name field's width; others are never kept) whose
  // first `keptLength` bytes are kept as its name. False also for a field
  // not probed.
  bool contains(std::string_view field, std::size_t keptLength);
  void add(std::string_view field, std::size_t keptLength);

 private:
  // A key is never all zeros: zeros mark an empty slot.
  template <std::size_t WORDS>
  class Slots {
   public:
    using Key = std::array<std::uint64_t, WORDS>;
    bool contains(const Key& key) const;
    // False when the key is kept already.
    bool add(const Key& key);

   private:
    // The slot where a probe for `key` starts.
    std::size_t home(const Key& key) const;
    void grow();
    std::vector<Key> slots_;
    unsigned shift_ = 64;  // 64 less the bits of a slot's place, once grown
    std::size_t used_ = 0;
  };

  static bool kept(std::string_view field);
  static Slots<2>::Key shortKey(std::string_view field);
  // The field's 25 bytes, and a bit above the last.
  static Slots<4>::Key longKey(std::string_view field);

  // Whether to probe for the next field once the bound is reached; each
  // round of fields decides the next one by the share its probes hit.
  bool probing();
  void tally(bool hit);
  // Whether the field was met unmatched before, as far as its fingerprint
  // tells; it is noted for next time.
  bool metBefore(const std::uint64_t* words, std::size_t count);

  Slots<2> short_;
  Slots<4> long_;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> met_;
  bool probeEvery_ = true;
  std::uint32_t roundFields_ = 0;
  std::uint32_t roundProbes_ = 0;
  std::uint32_t roundHits_ = 0;
};

// A NITS entry that a comparison name matches: a name or a pattern as
// listed, the line it is first listed on, and how often it is listed.
struct NameMatch {
  std::string_view listed;
  std::int32_t firstLine;
  std::int32_t listings;
  bool pattern;
};

// How often each name and each pattern stands in the list. A match marks
// once per listing, so this gives the marks of a pass over the whole list:
// a name costs one lookup, however long the list, and the patterns one
// step a byte of the name, however many. Only names of a name field's
// width can match;
// longer ones are kept apart, so that they count for every lookup and the
// repeat warning, but cost the matching nothing.
class NameIndex {
 public:
  // See NameTable::add.
  std::int32_t add(std::string_view name, std::int32_t line,
                   SourceLocation where = SourceLocation::current());
  // The same for a pattern. One that cannot be read is counted, and
  // matches nothing.
  std::int32_t addPattern(std::string_view pattern, std::int32_t line,
                          SourceLocation where = SourceLocation::current());
  // The same for a pattern already read, so that a long one is read once.
  std::int32_t addPattern(const NamePattern& pattern, std::int32_t line,
                          SourceLocation where = SourceLocation::current());
  // Every entry that the comparison name `name` matches, once each however
  // often it is listed: its exact name first, then the patterns in line
  // order. Into `out`, cleared first; reused, it allocates only to grow.
  void matching(std::string_view name, std::vector<NameMatch>& out) const;
  // The same for the raw name field `field`. Its comparison name is formed
  // into `name` only where an entry may match: false, with `out` empty and
  // `name` as it was, where none can, which a field of a length nothing
  // listed can have, or one that matched nothing before, tells at once.
  bool matchingField(std::string_view field, std::string& name,
                     std::vector<NameMatch>& out) const;
  std::int32_t listings(std::string_view name) const;
  // The record of a name a field can equal (at most a field's width).
  NameTable::Ref find(std::string_view name) const {
    return matchable_.find(name);
  }

 private:
  struct Pattern {
    NamePattern pattern;
    NameTable::Ref text;
  };
  // Whether a comparison name of this length can be a listed name: one
  // bit per length up to a field's width, so that a field of a length
  // none has costs no lookup.
  bool mayBeListed(std::size_t length) const;

  NameTable matchable_;
  std::uint32_t matchableLengths_ = 0;
  NameTable tooLong_;
  NameTable patternTexts_;
  // The patterns that can be read, in line order, and all of them as one
  // automaton, which grows its states as names reach them.
  std::vector<Pattern> patterns_;
  mutable PatternSet set_;
  // The fewest bytes a name any pattern matches has.
  std::size_t shortestMatch_ = SIZE_MAX;
  // Kept only while there are patterns: a field of a listed length costs
  // one lookup of its name without them.
  mutable UnmatchedFields unmatched_;
};

}  // namespace badmark
