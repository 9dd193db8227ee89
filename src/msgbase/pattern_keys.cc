#include "msgbase/pattern_keys.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

namespace badmark {
namespace {

// Of a run's literal bytes, its first and last few stand for it: a key
// needs no more, and a long run would offer keys by the hundred.
constexpr std::size_t RUN_LITERALS = 4;
// The bits a hash of rest bytes picks from: 32 KiB, so that they stay in
// cache.
constexpr unsigned REST_HASH_BITS = 18;

// The pairs of bytes a sample counts, by hash.
constexpr unsigned SAMPLE_PAIR_BITS = 14;

// A partner is one of the nearest literals to its anchor.
constexpr std::size_t PARTNERS = 3;

bool isLiteral(const PatternItem& item) { return item.bytes.holdsOne(); }

// The runs of items between stars, as [first, end) of `items`.
std::vector<std::pair<std::size_t, std::size_t>> runsOf(
    const std::vector<PatternItem>& items) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t j = 0; j < items.size(); ++j) {
    if (runs.empty() || items[j].starBefore) runs.push_back({j, j});
    runs.back().second = j + 1;
  }
  return runs;
}

// Whether the run holds literal bytes with other items between them: one
// that does, read after a star, would make an automaton's state for
// nearly every new name; one that does not costs an automaton little.
bool isGapped(const std::vector<PatternItem>& items,
              std::pair<std::size_t, std::size_t> run) {
  bool literalSeen = false;
  bool gapSeen = false;
  for (std::size_t j = run.first; j < run.second; ++j) {
    if (!isLiteral(items[j])) {
      gapSeen = literalSeen;
    } else if (gapSeen) {
      return true;
    } else {
      literalSeen = true;
    }
  }
  return false;
}

}  // namespace

std::size_t PatternKeys::anchorPlace(Held held, std::size_t place) {
  switch (held) {
    case Held::NOWHERE:
      return 0;
    case Held::TO_START:
      return 1 + place;
    case Held::TO_END:
      break;
  }
  return 1 + HELD_PLACES + place;
}

std::uint64_t PatternKeys::packPair(Held held, std::size_t place,
                                    unsigned char anchor, int distance,
                                    unsigned char partner) {
  return std::uint64_t{anchorPlace(held, place)} << 24 |
         std::uint64_t{anchor} << 16 |
         static_cast<std::uint64_t>(lineOf(distance)) << 8 | partner;
}

std::vector<PatternKeys::Key> PatternKeys::keysOf(
    const std::vector<PatternItem>& items, bool endsWithStar) {
  std::vector<Key> keys;
  for (const auto& [first, end] : runsOf(items)) {
    std::vector<std::size_t> literals;
    for (std::size_t j = first; j < end; ++j) {
      if (isLiteral(items[j])) literals.push_back(j);
    }
    if (literals.size() > 2 * RUN_LITERALS) {
      literals.erase(literals.begin() + RUN_LITERALS,
                     literals.end() - RUN_LITERALS);
    }
    const auto keysHeld = [&](Held held, bool partnered) {
      for (std::size_t a = 0; a < literals.size(); ++a) {
        const std::size_t at = literals[a];
        const std::size_t place = held == Held::TO_START ? at
                                  : held == Held::TO_END ? items.size() - at
                                                         : 0;
        if (place >= HELD_PLACES) continue;
        // The nearest literals as partners, and none (past the last).
        for (std::size_t p = 0; p <= literals.size(); ++p) {
          const bool none = p == literals.size();
          if (!none && (!partnered || p == a ||
                        std::max(a, p) - std::min(a, p) > PARTNERS)) {
            continue;
          }
          const int distance =
              none ? 0 : static_cast<int>(literals[p]) - static_cast<int>(at);
          if (std::abs(distance) > MOST_DISTANCE) continue;
          Key key{held,
                  static_cast<std::uint8_t>(place),
                  items[at].bytes.lowest(),
                  static_cast<std::int8_t>(distance),
                  none ? std::uint8_t{0} : items[literals[p]].bytes.lowest(),
                  0,
                  {},
                  {}};
          for (std::size_t r = 0;
               r < literals.size() && key.restCount < REST_BYTES; ++r) {
            const int offset =
                static_cast<int>(literals[r]) - static_cast<int>(at);
            if (r == a || (!none && r == p) ||
                std::abs(offset) > MOST_DISTANCE) {
              continue;
            }
            key.restOffsets[key.restCount] = static_cast<std::int8_t>(offset);
            key.restBytes[key.restCount] = items[literals[r]].bytes.lowest();
            ++key.restCount;
          }
          keys.push_back(key);
        }
      }
    };
    const bool toStart = first == 0 && !items[0].starBefore;
    const bool toEnd = end == items.size() && !endsWithStar;
    if (toStart) keysHeld(Held::TO_START, true);
    if (toEnd) keysHeld(Held::TO_END, true);
    if (!toStart && !toEnd) {
      keysHeld(Held::NOWHERE, isGapped(items, {first, end}));
    }
  }
  return keys;
}

std::uint64_t PatternKeys::packRest(std::uint32_t shape, std::uint32_t rest) {
  return std::uint64_t{shape} << 32 | rest;
}

std::size_t PatternKeys::bitOf(std::uint64_t packed) {
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15) >>
                                  (64 - REST_HASH_BITS));
}

namespace {

// The build has no popcount instruction to count on, and the library's
// call would cost more than the probe it serves.
int bitsIn(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555;
  word = (word & 0x3333333333333333) + ((word >> 2) & 0x3333333333333333);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((word * 0x0101010101010101) >> 56);
}

// Of a set of bytes, how many come before `byte`.
std::uint32_t rankOf(const std::array<std::uint64_t, 4>& bits,
                     unsigned char byte) {
  int rank = 0;
  for (unsigned w = 0; w < byte / 64U; ++w) rank += bitsIn(bits[w]);
  return static_cast<std::uint32_t>(
      rank +
      bitsIn(bits[byte / 64U] & ((std::uint64_t{1} << (byte % 64U)) - 1)));
}

}  // namespace

void PatternKeys::build(
    const std::vector<std::pair<Key, std::uint32_t>>& chosen,
    const std::vector<ByteBits>& required) {
  if (chosen.empty()) return;
  required_ = required;
  anchors_.assign(ANCHOR_PLACES * 256, {});
  const auto anchorOf = [&](const Key& key) -> Anchor& {
    return anchors_[anchorPlace(key.held, key.place) * 256 + key.anchor];
  };
  for (const auto& [key, position] : chosen) {
    anchorOf(key).lines |= Lines{1} << lineOf(key.distance);
    if (key.held == Held::NOWHERE) {
      unheld_ = true;
    } else {
      heldPlaces_[key.held == Held::TO_START ? 0 : 1] |= std::uint64_t{1}
                                                         << key.place;
    }
    if (triedFor_.size() <= position) triedFor_.resize(position + 1, 0);
  }
  // An anchor's lines side by side, in the order of their bits.
  for (Anchor& anchor : anchors_) {
    anchor.line = static_cast<std::uint32_t>(lines_.size());
    lines_.resize(lines_.size() +
                  static_cast<std::size_t>(std::popcount(anchor.lines)));
  }
  const auto lineOfKey = [&](const Key& key) -> Line& {
    const Anchor& anchor = anchorOf(key);
    const Lines below = (Lines{1} << lineOf(key.distance)) - 1;
    return lines_[anchor.line + static_cast<std::size_t>(
                                    std::popcount(anchor.lines & below))];
  };
  for (const auto& [key, position] : chosen) {
    ByteBits& partners = lineOfKey(key).partners;
    partners[key.partner / 64] |= std::uint64_t{1} << (key.partner % 64);
  }
  for (Line& line : lines_) {
    line.pair = static_cast<std::uint32_t>(pairs_.size());
    std::size_t count = 0;
    for (const std::uint64_t word : line.partners) {
      count += static_cast<std::size_t>(std::popcount(word));
    }
    pairs_.resize(pairs_.size() + count);
  }
  // Each pair's shapes of rest, then the patterns by shape and bytes.
  std::vector<std::vector<std::uint32_t>> shapesOfPair(pairs_.size());
  std::vector<std::uint32_t> pairOf;
  for (const auto& [key, position] : chosen) {
    const Line& line = lineOfKey(key);
    pairOf.push_back(line.pair + rankOf(line.partners, key.partner));
  }
  restBits_.assign((std::size_t{1} << REST_HASH_BITS) / 64, 0);
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const Key& key = chosen[k].first;
    std::vector<std::uint32_t>& shapes = shapesOfPair[pairOf[k]];
    auto shape = std::find_if(shapes.begin(), shapes.end(), [&](auto s) {
      return shapes_[s].count == key.restCount &&
             shapes_[s].offsets == key.restOffsets;
    });
    if (shape == shapes.end()) {
      shapes.push_back(static_cast<std::uint32_t>(shapes_.size()));
      shapes_.push_back({key.restCount, key.restOffsets});
      shape = shapes.end() - 1;
    }
    std::uint32_t rest = 0;
    for (unsigned r = 0; r < key.restCount; ++r) {
      rest |= std::uint32_t{key.restBytes[r]} << (8 * r);
    }
    const std::uint64_t packed = packRest(*shape, rest);
    Entry& entry = patterns_[packed];
    const ByteBits& needs = required[chosen[k].second];
    if (entry.positions.empty()) entry.common = needs;
    for (std::size_t w = 0; w < needs.size(); ++w) entry.common[w] &= needs[w];
    entry.positions.push_back(chosen[k].second);
    const std::size_t bit = bitOf(packed);
    restBits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  // Shapes made pair by pair, so that a pair's stand side by side.
  std::vector<RestShape> ordered;
  std::vector<std::uint32_t> renumbered(shapes_.size());
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    pairs_[p] = {static_cast<std::uint32_t>(ordered.size()),
                 static_cast<std::uint32_t>(shapesOfPair[p].size())};
    for (const std::uint32_t s : shapesOfPair[p]) {
      renumbered[s] = static_cast<std::uint32_t>(ordered.size());
      ordered.push_back(shapes_[s]);
    }
  }
  shapes_ = std::move(ordered);
  std::unordered_map<std::uint64_t, Entry> patterns;
  for (auto& [packed, entry] : patterns_) {
    const std::uint64_t again =
        packRest(renumbered[packed >> 32], static_cast<std::uint32_t>(packed));
    patterns[again] = std::move(entry);
  }
  patterns_ = std::move(patterns);
  restBits_.assign(restBits_.size(), 0);
  for (const auto& [packed, entry] : patterns_) {
    const std::size_t bit = bitOf(packed);
    restBits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::size_t PatternKeys::pairSlot(unsigned char first, std::size_t distance,
                                  unsigned char second) {
  const std::uint64_t packed =
      std::uint64_t{first} << 16 | std::uint64_t{distance} << 8 | second;
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15) >>
                                  (64 - SAMPLE_PAIR_BITS));
}

std::size_t PatternKeys::atSlot(std::size_t side, std::size_t place,
                                unsigned char byte) {
  return (side * HELD_PLACES + place) * 256 + byte;
}

void PatternKeys::Sample::add(std::string_view name) {
  if (at_.empty()) {
    at_.assign(2 * HELD_PLACES * 256, 0);
    pairs_.assign(std::size_t{1} << SAMPLE_PAIR_BITS, 0);
  }
  ++names_;
  bytes_ += name.size();
  std::array<bool, 256> held{};
  const std::size_t length = name.size();
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    ++standing_[byte];
    if (!held[byte]) ++holding_[byte];
    held[byte] = true;
    if (i < HELD_PLACES) ++at_[atSlot(0, i, byte)];
    if (length - i < HELD_PLACES) ++at_[atSlot(1, length - i, byte)];
    for (std::size_t j = i + 1; j < length && j - i <= MOST_DISTANCE; ++j) {
      ++pairs_[pairSlot(byte, j - i, static_cast<unsigned char>(name[j]))];
    }
  }
}

namespace {

// With no names to go by, a byte is taken to stand at a place of a name
// one time in this many.
constexpr double ASSUMED_SHARE = 8;
// A pattern tried alone costs about as much as this many probes, and as
// much as this many checks of its literal bytes against a name's.
constexpr double PROBES_A_TRY = 32;
constexpr double PROBES_A_CHECK = 2;
constexpr double ITEMS_A_TRY = 32;
constexpr double PROBES_A_SHAPE = 4;

}  // namespace

double PatternKeys::Sample::holdingShare(unsigned char byte) const {
  return names_ == 0
             ? 1 / ASSUMED_SHARE
             : (holding_[byte] + 0.5) / (static_cast<double>(names_) + 1);
}

// Of a place a name has, how often the byte stands there.
double PatternKeys::Sample::placeShare(unsigned char byte) const {
  return bytes_ == 0
             ? 1 / ASSUMED_SHARE
             : (standing_[byte] + 0.5) / (static_cast<double>(bytes_) + 1);
}

double PatternKeys::hitOf(const Key& key, const Sample& sample) {
  const std::size_t names = sample.names_;
  const auto share = [&](std::uint32_t count) {
    return (count + 0.5) / (static_cast<double>(names) + 1);
  };
  // A byte held at a place from the key's end: at least as often as at
  // any place, since the names met first may not be the names' lengths.
  const auto heldAt = [&](int offset, unsigned char byte) -> double {
    const std::size_t side = key.held == Held::TO_START ? 0 : 1;
    const int place = key.place + (side == 0 ? offset : -offset);
    if (names == 0) return 1 / ASSUMED_SHARE;
    const double anywhere = sample.placeShare(byte);
    if (place < 0 || place >= static_cast<int>(HELD_PLACES)) return anywhere;
    return std::max(
        anywhere,
        share(sample.at_[atSlot(side, static_cast<std::size_t>(place), byte)]));
  };
  if (key.held != Held::NOWHERE) {
    double hit = heldAt(0, key.anchor);
    if (key.distance != 0) hit *= heldAt(key.distance, key.partner);
    for (unsigned r = 0; r < key.restCount; ++r) {
      hit *= heldAt(key.restOffsets[r], key.restBytes[r]);
    }
    return hit;
  }
  double hit = 0;
  if (key.distance == 0) {
    hit = sample.holdingShare(key.anchor);
  } else if (names == 0) {
    hit = 1 / ASSUMED_SHARE;
  } else {
    // A pair is counted from its first byte.
    const bool forward = key.distance > 0;
    hit = share(sample.pairs_[pairSlot(
        forward ? key.anchor : key.partner,
        static_cast<std::size_t>(forward ? key.distance : -key.distance),
        forward ? key.partner : key.anchor)]);
  }
  for (unsigned r = 0; r < key.restCount; ++r) {
    hit *= sample.placeShare(key.restBytes[r]);
  }
  return hit;
}

double PatternKeys::lineCostOf(const Key& key, const Sample& sample) {
  const std::size_t names = sample.names_;
  if (names == 0) return key.held == Held::NOWHERE ? 1 : 1 / ASSUMED_SHARE;
  if (key.held == Held::NOWHERE) {
    return sample.standing_[key.anchor] / static_cast<double>(names);
  }
  return std::max(sample.placeShare(key.anchor),
                  sample.at_[atSlot(key.held == Held::TO_START ? 0 : 1,
                                    key.place, key.anchor)] /
                      static_cast<double>(names));
}

std::vector<bool> PatternKeys::take(
    const std::vector<std::vector<PatternItem>>& items,
    const std::vector<bool>& endsWithStar) {
  anchors_.clear();
  heldPlaces_[0] = heldPlaces_[1] = 0;
  unheld_ = false;
  lines_.clear();
  pairs_.clear();
  shapes_.clear();
  restBits_.clear();
  patterns_.clear();
  required_.clear();
  tryCost_.clear();
  triedFor_.clear();
  if (!priced_) return std::vector<bool>(items.size(), false);
  const Sample& sample = sample_;
  const std::size_t count = items.size();
  // Each pattern's keys, the cheapest first, and the patterns by what
  // their cheapest costs.
  struct Priced {
    // Patterns tried alone a name, and names checked for its bytes.
    double hit;
    double checks;
    double line;
    Key key;
  };
  std::vector<std::vector<Priced>> keys(count);
  std::vector<std::pair<double, std::uint32_t>> order;
  std::vector<ByteBits> required(count);
  // A long pattern tried alone costs as much as several short ones.
  std::vector<double> tryCost(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    tryCost[i] = 1 + static_cast<double>(items[i].size()) / ITEMS_A_TRY;
    for (const PatternItem& item : items[i]) {
      if (!isLiteral(item)) continue;
      const unsigned char byte = item.bytes.lowest();
      required[i][byte / 64] |= std::uint64_t{1} << (byte % 64);
    }
    for (const Key& key : keysOf(items[i], endsWithStar[i])) {
      // A name that holds the key is tried only if it holds the rest of
      // the pattern's literal bytes too, which a check of a word or four
      // tells.
      ByteBits rest = required[i];
      const auto drop = [&](unsigned char byte) {
        rest[byte / 64] &= ~(std::uint64_t{1} << (byte % 64));
      };
      drop(key.anchor);
      if (key.distance != 0) drop(key.partner);
      for (unsigned r = 0; r < key.restCount; ++r) drop(key.restBytes[r]);
      double held = 1;
      for (unsigned w = 0; w < rest.size(); ++w) {
        for (std::uint64_t bits = rest[w]; bits != 0; bits &= bits - 1) {
          held *= sample.holdingShare(static_cast<unsigned char>(
              w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
        }
      }
      const double hit = hitOf(key, sample);
      keys[i].push_back(
          {hit * held * tryCost[i], hit, lineCostOf(key, sample), key});
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (keys[i].empty()) continue;
    std::sort(
        keys[i].begin(), keys[i].end(), [](const Priced& x, const Priced& y) {
          return x.hit + (x.checks * PROBES_A_CHECK + x.line) / PROBES_A_TRY <
                 y.hit + (y.checks * PROBES_A_CHECK + y.line) / PROBES_A_TRY;
        });
    order.push_back({keys[i].front().hit, i});
  }
  std::sort(order.begin(), order.end());
  // A line: an anchor and a distance, probed wherever the anchor stands.
  const auto lineOfKey = [](const Key& key) {
    return packPair(key.held, key.place, key.anchor, key.distance, 0);
  };
  // The lines taken, by anchor.
  std::vector<Lines> lineTaken(ANCHOR_PLACES * 256, 0);
  const auto anchorSlot = [](const Key& key) {
    return anchorPlace(key.held, key.place) * 256 + key.anchor;
  };
  using Shape = std::pair<std::uint8_t, std::array<std::int8_t, REST_BYTES>>;
  std::unordered_map<std::uint64_t, std::vector<Shape>> shapesOfPair;
  std::vector<std::pair<Key, std::uint32_t>> chosen;
  std::vector<bool> taken(count, false);
  double tries = 0;
  double checks = 0;
  for (const auto& [cheapest, i] : order) {
    // The key that costs least with what is taken already: a line taken
    // costs no more probes.
    const Priced* best = nullptr;
    double bestCost = 0;
    for (const Priced& priced : keys[i]) {
      const Key& key = priced.key;
      const std::uint64_t line = lineOfKey(key);
      const Lines ofAnchor = lineTaken[anchorSlot(key)];
      const bool onLine = (ofAnchor & Lines{1} << lineOf(key.distance)) != 0;
      if (!onLine &&
          static_cast<std::size_t>(bitsIn(ofAnchor)) == LINES_AN_ANCHOR) {
        continue;
      }
      if (tries + priced.hit > TRIES_A_NAME ||
          checks + priced.checks > CHECKS_A_NAME) {
        continue;
      }
      const auto shapes = shapesOfPair.find(line | key.partner);
      if (shapes != shapesOfPair.end() &&
          shapes->second.size() == REST_SHAPES &&
          std::find(shapes->second.begin(), shapes->second.end(),
                    Shape{key.restCount, key.restOffsets}) ==
              shapes->second.end()) {
        continue;
      }
      const double cost = priced.hit + (priced.checks * PROBES_A_CHECK +
                                        (onLine ? 0 : priced.line)) /
                                           PROBES_A_TRY;
      if (best == nullptr || cost < bestCost) {
        best = &priced;
        bestCost = cost;
      }
    }
    if (best == nullptr) continue;
    const Key& key = best->key;
    const std::uint64_t line = lineOfKey(key);
    Lines& lines = lineTaken[anchorSlot(key)];
    lines |= Lines{1} << lineOf(key.distance);
    tries += best->hit;
    checks += best->checks;
    std::vector<Shape>& shapes = shapesOfPair[line | key.partner];
    const Shape shape{key.restCount, key.restOffsets};
    if (std::find(shapes.begin(), shapes.end(), shape) == shapes.end()) {
      shapes.push_back(shape);
    }
    chosen.push_back({key, i});
    taken[i] = true;
  }
  build(chosen, required);
  tryCost_ = std::move(tryCost);
  return taken;
}

bool PatternKeys::meet(std::string_view name, std::size_t automataBytes) {
  if (sampleNames_ == NEVER) return false;
  if (!priced_) {
    sample_.add(name);
    // The automata answer the names met first: where each costs them much,
    // fewer names are met before keys are priced.
    priced_ = sample_.names() >= sampleNames_ ||
              (sample_.names() >= FEWEST_SAMPLED &&
               automataBytes > SAMPLING_STATE_BYTES);
    return priced_;
  }
  if (pricings_ == MOST_PRICINGS) return false;
  ++met_;
  // Names met since may hold the keys' bytes more often than those they
  // were priced by: while they cost more than was meant they are counted,
  // and priced again by, as soon as they cost more than twice as much (a
  // few names' worth past it, so that one long name does not).
  const double meant = PROBES_A_NAME + TRIES_A_NAME * PROBES_A_TRY;
  if (work_ > meant * static_cast<double>(met_)) next_.add(name);
  if (work_ > 2 * meant * static_cast<double>(met_ + SLACK_NAMES) &&
      next_.names() >= FEWEST_SAMPLED) {
    sample_ = std::move(next_);
    next_ = Sample();
    met_ = 0;
    work_ = 0;
    ++pricings_;
    return true;
  }
  if (met_ == WINDOW) {
    if (next_.names() != 0) next_ = Sample();
    met_ = 0;
    work_ = 0;
  }
  return false;
}

inline void PatternKeys::probeLines(std::string_view name, std::size_t at,
                                    const Anchor& anchor,
                                    const std::vector<NamePattern>& patterns) {
  const Line* line = lines_.data() + anchor.line;
  for (Lines lines = anchor.lines; lines != 0; lines &= lines - 1, ++line) {
    ++work_;
    const int distance = std::countr_zero(lines) - MOST_DISTANCE;
    const std::size_t partnerAt = at + static_cast<std::size_t>(distance);
    // Unsigned: a place before the name's start wraps past its end.
    if (partnerAt >= name.size()) continue;
    const auto partner = distance == 0
                             ? static_cast<unsigned char>(0)
                             : static_cast<unsigned char>(name[partnerAt]);
    if ((line->partners[partner / 64] >> (partner % 64) & 1U) != 0) {
      tryPair(name, at, pairs_[line->pair + rankOf(line->partners, partner)],
              patterns);
    }
  }
}

bool PatternKeys::holds(std::string_view name, const ByteBits& required) {
  if (heldFor_ != name_) {
    heldFor_ = name_;
    held_ = {};
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      held_[byte / 64] |= std::uint64_t{1} << (byte % 64);
    }
  }
  return ((required[0] & ~held_[0]) | (required[1] & ~held_[1]) |
          (required[2] & ~held_[2]) | (required[3] & ~held_[3])) == 0;
}

void PatternKeys::tryPair(std::string_view name, std::size_t at,
                          const Pair& pair,
                          const std::vector<NamePattern>& patterns) {
  for (std::uint32_t s = pair.shape; s < pair.shape + pair.shapes; ++s) {
    // A probe of the rest is seldom in cache.
    work_ += PROBES_A_SHAPE;
    const RestShape& shape = shapes_[s];
    std::uint32_t rest = 0;
    bool inside = true;
    for (unsigned r = 0; r < shape.count; ++r) {
      const std::size_t restAt =
          at + static_cast<std::size_t>(std::ptrdiff_t{shape.offsets[r]});
      if (restAt >= name.size()) {
        inside = false;
        break;
      }
      rest |= std::uint32_t{static_cast<unsigned char>(name[restAt])}
              << (8 * r);
    }
    if (!inside) continue;
    const std::uint64_t packed = packRest(s, rest);
    const std::size_t bit = bitOf(packed);
    if ((restBits_[bit / 64] >> (bit % 64) & 1U) == 0) continue;
    const auto of = patterns_.find(packed);
    if (of == patterns_.end()) continue;
    // The bytes all its patterns need, checked once.
    work_ += PROBES_A_CHECK;
    if (!holds(name, of->second.common)) continue;
    for (const std::uint32_t position : of->second.positions) {
      if (triedFor_[position] == name_) continue;
      triedFor_[position] = name_;
      work_ += PROBES_A_CHECK;
      if (!holds(name, required_[position])) continue;
      work_ += PROBES_A_TRY * tryCost_[position];
      if (patterns[position].matches(name)) result_.push_back(position);
    }
  }
}

const std::vector<std::uint32_t>& PatternKeys::matching(
    std::string_view name, const std::vector<NamePattern>& patterns) {
  result_.clear();
  if (++name_ == 0) {
    std::fill(triedFor_.begin(), triedFor_.end(), 0);
    heldFor_ = 0;
    name_ = 1;
  }
  const std::size_t length = name.size();
  // Held to the start: place p is byte p; to the end, byte length - p.
  for (std::uint64_t places = heldPlaces_[0]; places != 0;
       places &= places - 1) {
    const auto place = static_cast<std::size_t>(std::countr_zero(places));
    if (place >= length) break;
    const Anchor& anchor = anchors_[anchorPlace(Held::TO_START, place) * 256 +
                                    static_cast<unsigned char>(name[place])];
    if (anchor.lines != 0) {
      probeLines(name, place, anchor, patterns);
    }
  }
  for (std::uint64_t places = heldPlaces_[1]; places != 0;
       places &= places - 1) {
    const auto place = static_cast<std::size_t>(std::countr_zero(places));
    if (place > length) break;
    const Anchor& anchor =
        anchors_[anchorPlace(Held::TO_END, place) * 256 +
                 static_cast<unsigned char>(name[length - place])];
    if (anchor.lines != 0) {
      probeLines(name, length - place, anchor, patterns);
    }
  }
  if (unheld_) {
    for (std::size_t at = 0; at < length; ++at) {
      const Anchor& anchor = anchors_[static_cast<unsigned char>(name[at])];
      if (anchor.lines != 0) {
        probeLines(name, at, anchor, patterns);
      }
    }
  }
  std::sort(result_.begin(), result_.end());
  return result_;
}

}  // namespace badmark
