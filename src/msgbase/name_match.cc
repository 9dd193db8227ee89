#include "msgbase/name_match.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "msgbase/records.h"

namespace badmark {

namespace {

// Names are formed eight bytes at a time: the scan forms two for every
// message, and a field is mostly blanks or letters.
constexpr std::size_t WORD = 8;
constexpr std::uint64_t EACH_BYTE = 0x0101010101010101;
constexpr std::uint64_t BLANK_WORD = EACH_BYTE * ' ';
constexpr std::uint64_t HIGH_BITS = EACH_BYTE * 0x80;

// Little-endian, written out so that compilers make each one move.
std::uint64_t loadWord(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 |
         std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24 |
         std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
         std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56;
}

void storeWord(char* bytes, std::uint64_t word) {
  auto* b = reinterpret_cast<unsigned char*>(bytes);
  b[0] = static_cast<unsigned char>(word);
  b[1] = static_cast<unsigned char>(word >> 8);
  b[2] = static_cast<unsigned char>(word >> 16);
  b[3] = static_cast<unsigned char>(word >> 24);
  b[4] = static_cast<unsigned char>(word >> 32);
  b[5] = static_cast<unsigned char>(word >> 40);
  b[6] = static_cast<unsigned char>(word >> 48);
  b[7] = static_cast<unsigned char>(word >> 56);
}

// upperAscii on each byte: a byte below 0x80 that is at least `a` and at
// most `z` loses bit 5; the sums stay within their bytes.
std::uint64_t upperAsciiWord(std::uint64_t word) {
  const std::uint64_t low = word & ~HIGH_BITS;
  const std::uint64_t atLeastA = low + EACH_BYTE * (0x80 - 'a');
  const std::uint64_t aboveZ = low + EACH_BYTE * (0x80 - 'z' - 1);
  const std::uint64_t lower = atLeastA & ~aboveZ & ~word & HIGH_BITS;
  return word ^ (lower >> 2);
}

}  // namespace

namespace {

// The length of the field without its trailing blanks.
std::size_t keptLength(std::string_view field) {
  std::size_t end = field.size();
  for (; end >= WORD; end -= WORD) {
    // The last byte is the word's highest: its leading blanks are the
    // field's trailing ones.
    const std::uint64_t other =
        loadWord(field.data() + end - WORD) ^ BLANK_WORD;
    if (other != 0) {
      return end - static_cast<std::size_t>(std::countl_zero(other)) / WORD;
    }
  }
  while (end > 0 && field[end - 1] == ' ') --end;
  return end;
}

}  // namespace

std::string_view withoutTrailingBlanks(std::string_view field) {
  return field.substr(0, keptLength(field));
}

namespace {

// formComparisonName for a field whose first `length` bytes are kept.
void formKept(std::string_view field, std::size_t length, std::string& out) {
  // A field's names are mostly of one length: the size rarely changes.
  out.resize(length);
  char* name = out.data();
  std::size_t i = 0;
  for (; i + WORD <= length; i += WORD) {
    storeWord(name + i, upperAsciiWord(loadWord(field.data() + i)));
  }
  for (; i < length; ++i) name[i] = upperAscii(field[i]);
}

}  // namespace

void formComparisonName(std::string_view field, std::string& out) {
  formKept(field, keptLength(field), out);
}

std::string comparisonName(std::string_view field) {
  std::string name;
  formComparisonName(field, name);
  return name;
}

namespace {

// A record is its header, then the name's bytes; records are not aligned.
// A Ref is the record's block (high bits) and its offset in the block, plus
// one. A name longer than a block gets a block of its own.
constexpr unsigned OFFSET_BITS = 20;
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << OFFSET_BITS;
constexpr std::size_t MAX_BLOCKS = std::size_t{1} << (32 - OFFSET_BITS);
constexpr std::size_t FIRST_SLOTS = 16;
// The fields kept as matching nothing: a few MiB of slots at most.
constexpr std::size_t UNMATCHED_FIELDS = std::size_t{1} << 16;
constexpr std::size_t FIRST_FIELD_SLOTS = 256;
// The fingerprints of fields met once: twice the fields kept, in buckets of
// four ways, so that few are pushed out before they are met again (512 KiB).
constexpr std::size_t MET_WAYS = 4;
constexpr std::size_t MET_BUCKETS = 2 * UNMATCHED_FIELDS / MET_WAYS;

// Eight bytes a step, then a finish that brings every bit down to the low
// ones the slots are picked by: the walk hashes two names per message.
std::size_t hashOf(std::string_view name) {
  constexpr std::uint64_t MULTIPLIER = 0x9E3779B97F4A7C15;
  std::uint64_t hash = name.size() * MULTIPLIER;
  std::size_t i = 0;
  for (; i + WORD <= name.size(); i += WORD) {
    hash = (hash ^ loadWord(name.data() + i)) * MULTIPLIER;
  }
  std::uint64_t rest = 0;
  for (std::size_t shift = 0; i < name.size(); ++i, shift += 8) {
    rest |= std::uint64_t{static_cast<unsigned char>(name[i])} << shift;
  }
  hash = (hash ^ rest) * MULTIPLIER;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCD;
  hash ^= hash >> 33;
  return static_cast<std::size_t>(hash);
}

}  // namespace

// A record: listings and first line (4 bytes each), the length (one byte,
// or 0xFF and 4 bytes for a name of 255 bytes or more), then the bytes.
struct NameTable::Header {
  std::int32_t listings;
  std::int32_t firstLine;
  std::uint32_t length;
  std::size_t size;  // of the header as stored

  static constexpr std::size_t COUNTS = 8;
  static constexpr unsigned char LONG = 0xFF;

  static Header read(const char* record) {
    Header h{};
    std::memcpy(&h.listings, record, 4);
    std::memcpy(&h.firstLine, record + 4, 4);
    const auto first = static_cast<unsigned char>(record[COUNTS]);
    if (first != LONG) {
      h.length = first;
      h.size = COUNTS + 1;
    } else {
      std::memcpy(&h.length, record + COUNTS + 1, 4);
      h.size = COUNTS + 5;
    }
    return h;
  }
  static std::size_t sizeFor(std::size_t length) {
    return COUNTS + (length < LONG ? 1 : 5);
  }
};

// Inline: every probe of a lookup goes through here.
inline const char* NameTable::at(Ref ref) const {
  const Ref r = ref - 1;
  return blocks_[r >> OFFSET_BITS].get() + (r & (BLOCK_BYTES - 1));
}

char* NameTable::at(Ref ref) {
  return const_cast<char*>(std::as_const(*this).at(ref));
}

std::int32_t NameTable::listings(Ref ref) const {
  return Header::read(at(ref)).listings;
}

std::int32_t NameTable::firstLine(Ref ref) const {
  return Header::read(at(ref)).firstLine;
}

std::string_view NameTable::name(Ref ref) const {
  const char* record = at(ref);
  const Header h = Header::read(record);
  return {record + h.size, h.length};
}

NameTable::Ref NameTable::find(std::string_view name) const {
  if (slots_.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashOf(name) & mask;; i = (i + 1) & mask) {
    const Ref ref = slots_[i];
    if (ref == 0) return 0;
    const char* record = at(ref);
    const Header h = Header::read(record);
    if (h.length == name.size() &&
        std::memcmp(record + h.size, name.data(), name.size()) == 0) {
      return ref;
    }
  }
}

NameTable::Ref NameTable::append(std::string_view name, std::int32_t line,
                                 SourceLocation where) {
  if (name.size() > UINT32_MAX) raiseRunError(ERR_OUT_OF_STRING_SPACE, where);
  const std::size_t headerSize = Header::sizeFor(name.size());
  const std::size_t need = headerSize + name.size();
  if (blocks_.empty() || blockUsed_ + need > BLOCK_BYTES) {
    // The refs address 2^32 bytes of names; a list beyond them is text
    // memory used up.
    if (blocks_.size() == MAX_BLOCKS) {
      raiseRunError(ERR_OUT_OF_STRING_SPACE, where);
    }
    // Left as they come: a block's pages are touched only as names fill it.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(
        need > BLOCK_BYTES ? need : BLOCK_BYTES));
    blockUsed_ = 0;
  }
  char* record = blocks_.back().get() + blockUsed_;
  const std::int32_t one = 1;
  std::memcpy(record, &one, 4);
  std::memcpy(record + 4, &line, 4);
  const auto length = static_cast<std::uint32_t>(name.size());
  if (length < Header::LONG) {
    record[Header::COUNTS] = static_cast<char>(length);
  } else {
    record[Header::COUNTS] = static_cast<char>(Header::LONG);
    std::memcpy(record + Header::COUNTS + 1, &length, 4);
  }
  std::memcpy(record + headerSize, name.data(), name.size());
  const Ref ref =
      static_cast<Ref>(((blocks_.size() - 1) << OFFSET_BITS) | blockUsed_) + 1;
  // A record as long as a block fills it: the next one starts a block.
  blockUsed_ = need > BLOCK_BYTES ? BLOCK_BYTES : blockUsed_ + need;
  return ref;
}

void NameTable::grow() {
  std::vector<Ref> old(slots_.empty() ? FIRST_SLOTS : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Ref ref : old) {
    if (ref == 0) continue;
    std::size_t i = hashOf(name(ref)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = ref;
  }
}

std::int32_t NameTable::add(std::string_view name, std::int32_t line,
                            SourceLocation where) {
  if (const Ref ref = find(name)) {
    char* record = at(ref);
    const Header h = Header::read(record);
    const std::int32_t listings = h.listings + 1;
    std::memcpy(record, &listings, 4);
    return h.firstLine;
  }
  // At most three quarters full, so that a probe that misses ends soon.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const Ref ref = append(name, line, where);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hashOf(name) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = ref;
  ++used_;
  return 0;
}

std::int32_t NameIndex::add(std::string_view name, std::int32_t line,
                            SourceLocation where) {
  if (name.size() > MessageHeaderRecord::NAME_FIELD_LENGTH) {
    return tooLong_.add(name, line, where);
  }
  matchableLengths_ |= std::uint32_t{1} << name.size();
  return matchable_.add(name, line, where);
}

std::int32_t NameIndex::addPattern(std::string_view pattern, std::int32_t line,
                                   SourceLocation where) {
  return addPattern(NamePattern(pattern), line, where);
}

std::int32_t NameIndex::addPattern(const NamePattern& pattern,
                                   std::int32_t line, SourceLocation where) {
  const std::int32_t repeats = patternTexts_.add(pattern.text(), line, where);
  if (repeats != 0) return repeats;
  if (pattern.fault() != NamePattern::Fault::NONE) return 0;
  // The table's bytes never move, so the pattern may keep a view of them.
  const NameTable::Ref text = patternTexts_.find(pattern.text());
  const NamePattern read = pattern.viewing(patternTexts_.name(text));
  patterns_.push_back({read, text});
  set_.add(read);
  shortestMatch_ = std::min(shortestMatch_, read.minLength());
  return 0;
}

inline bool NameIndex::mayBeListed(std::size_t length) const {
  return length <= MessageHeaderRecord::NAME_FIELD_LENGTH &&
         (matchableLengths_ >> length & 1U) != 0;
}

void NameIndex::matching(std::string_view name,
                         std::vector<NameMatch>& out) const {
  out.clear();
  const NameTable::Ref ref =
      mayBeListed(name.size()) ? matchable_.find(name) : 0;
  if (ref != 0) {
    out.push_back({matchable_.name(ref), matchable_.firstLine(ref),
                   matchable_.listings(ref), false});
  }
  if (name.size() < shortestMatch_) return;
  for (const std::uint32_t at : set_.matching(name)) {
    const Pattern& p = patterns_[at];
    out.push_back({p.pattern.text(), patternTexts_.firstLine(p.text),
                   patternTexts_.listings(p.text), true});
  }
}

bool NameIndex::matchingField(std::string_view field, std::string& name,
                              std::vector<NameMatch>& out) const {
  const std::size_t length = keptLength(field);
  if (!mayBeListed(length) && length < shortestMatch_) {
    out.clear();
    return false;
  }
  if (!patterns_.empty() && unmatched_.contains(field, length)) {
    out.clear();
    return false;
  }
  formKept(field, length, name);
  matching(name, out);
  if (out.empty() && !patterns_.empty()) unmatched_.add(field, length);
  return true;
}

namespace {

// A field kept to at most this many bytes is blanks past them, so that
// they tell the field.
constexpr std::size_t SHORT_FIELD = 16;

}  // namespace

inline bool UnmatchedFields::kept(std::string_view field) {
  return field.size() == MessageHeaderRecord::NAME_FIELD_LENGTH;
}

inline UnmatchedFields::Slots<2>::Key UnmatchedFields::shortKey(
    std::string_view field) {
  return {loadWord(field.data()), loadWord(field.data() + WORD)};
}

inline UnmatchedFields::Slots<4>::Key UnmatchedFields::longKey(
    std::string_view field) {
  const char* bytes = field.data();
  return {loadWord(bytes), loadWord(bytes + WORD), loadWord(bytes + 2 * WORD),
          std::uint64_t{static_cast<unsigned char>(bytes[3 * WORD])} | 0x100};
}

bool UnmatchedFields::contains(std::string_view field, std::size_t keptLength) {
  if (used_ == 0 || !kept(field)) return false;
  if (used_ == UNMATCHED_FIELDS && !probing()) return false;
  bool hit = false;
  if (keptLength > SHORT_FIELD) {
    hit = long_.contains(longKey(field));
  } else {
    // Sixteen zero bytes stand for an empty slot: such a field is never
    // kept.
    const Slots<2>::Key key = shortKey(field);
    hit = key != Slots<2>::Key{} && short_.contains(key);
  }
  if (used_ == UNMATCHED_FIELDS) tally(hit);
  return hit;
}

namespace {

// Rounds of fields, and in a round without probing, one field in so many
// probed all the same, so that a base whose names start repeating is seen.
constexpr std::uint32_t ROUND_FIELDS = 4096;
constexpr std::uint32_t SAMPLE_EVERY = 16;

}  // namespace

inline bool UnmatchedFields::probing() {
  if (++roundFields_ == ROUND_FIELDS) {
    // Worth it while at least a quarter of the probes find their field:
    // forming a name and walking the patterns costs about as much as a
    // few probes that miss the cache.
    probeEvery_ = roundHits_ * 4 >= roundProbes_;
    roundFields_ = 0;
    roundProbes_ = 0;
    roundHits_ = 0;
  }
  return probeEvery_ || roundFields_ % SAMPLE_EVERY == 0;
}

inline void UnmatchedFields::tally(bool hit) {
  ++roundProbes_;
  if (hit) ++roundHits_;
}

void UnmatchedFields::add(std::string_view field, std::size_t keptLength) {
  if (used_ == UNMATCHED_FIELDS || !kept(field)) return;
  bool added = false;
  if (keptLength > SHORT_FIELD) {
    const Slots<4>::Key key = longKey(field);
    added = metBefore(key.data(), key.size()) && long_.add(key);
  } else if (const Slots<2>::Key key = shortKey(field);
             key != Slots<2>::Key{}) {
    added = metBefore(key.data(), key.size()) && short_.add(key);
  }
  if (added) ++used_;
}

inline bool UnmatchedFields::metBefore(const std::uint64_t* words,
                                       std::size_t count) {
  if (met_.empty()) met_.assign(MET_BUCKETS * MET_WAYS, 0);
  std::uint64_t hash = count;
  for (std::size_t i = 0; i < count; ++i) {
    hash = (hash ^ words[i]) * 0x9E3779B97F4A7C15;
  }
  // A product's low bits see only the words' low bits: the high ones are
  // brought down before the fingerprint is taken from them.
  hash = (hash ^ hash >> 32) * 0xFF51AFD7ED558CCD;
  std::uint32_t* const bucket =
      met_.data() +
      (static_cast<std::size_t>(hash >> 40) & (MET_BUCKETS - 1)) * MET_WAYS;
  // Never 0, which marks a free way.
  const auto print = static_cast<std::uint32_t>(hash) | 1U;
  for (std::size_t way = 0; way < MET_WAYS; ++way) {
    if (bucket[way] == print) return true;
  }
  // The oldest way goes: the bucket is kept newest first.
  std::copy_backward(bucket, bucket + MET_WAYS - 1, bucket + MET_WAYS);
  bucket[0] = print;
  return false;
}

// The words multiplied apart, so that the products are made side by side;
// a slot is taken from the product's high bits, which every bit of the key
// moves (a field's names mostly differ in their last bytes, the high ones).
template <std::size_t WORDS>
inline std::size_t UnmatchedFields::Slots<WORDS>::home(const Key& key) const {
  constexpr std::uint64_t MULTIPLIERS[] = {
      0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
      0xFF51AFD7ED558CCD};
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < WORDS; ++i) hash ^= key[i] * MULTIPLIERS[i];
  return static_cast<std::size_t>(hash >> shift_);
}

template <std::size_t WORDS>
bool UnmatchedFields::Slots<WORDS>::contains(const Key& key) const {
  if (used_ == 0) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key);; i = (i + 1) & mask) {
    const Key& slot = slots_[i];
    // Word by word, not a call: most fields of a base end here.
    std::uint64_t differ = 0;
    std::uint64_t used = 0;
    for (std::size_t w = 0; w < WORDS; ++w) {
      differ |= slot[w] ^ key[w];
      used |= slot[w];
    }
    if (differ == 0) return true;
    if (used == 0) return false;
  }
}

template <std::size_t WORDS>
bool UnmatchedFields::Slots<WORDS>::add(const Key& key) {
  // At most three quarters full, so that a probe that misses ends soon.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  for (; slots_[i] != Key{}; i = (i + 1) & mask) {
    if (slots_[i] == key) return false;
  }
  slots_[i] = key;
  ++used_;
  return true;
}

template <std::size_t WORDS>
void UnmatchedFields::Slots<WORDS>::grow() {
  std::vector<Key> old(slots_.empty() ? FIRST_FIELD_SLOTS : slots_.size() * 2);
  old.swap(slots_);
  // Counted in the hash's 64 bits, whatever the width of a size.
  shift_ = static_cast<unsigned>(64 - std::bit_width(slots_.size() - 1));
  const std::size_t mask = slots_.size() - 1;
  for (const Key& key : old) {
    if (key == Key{}) continue;
    std::size_t i = home(key);
    while (slots_[i] != Key{}) i = (i + 1) & mask;
    slots_[i] = key;
  }
}

std::int32_t NameIndex::listings(std::string_view name) const {
  const NameTable& table = name.size() <= MessageHeaderRecord::NAME_FIELD_LENGTH
                               ? matchable_
                               : tooLong_;
  const NameTable::Ref ref = table.find(name);
  return ref == 0 ? 0 : table.listings(ref);
}

}  // namespace badmark
