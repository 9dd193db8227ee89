#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/name_pattern.h"

namespace badmark {

// Patterns looked for by a key: literal bytes that every name a pattern
// matches holds, found from the name's own bytes, so that what a name costs
// is bounded by its length, not by how many patterns or how many shapes of
// key there are. A key is an anchor, one literal byte of a run between
// stars, then maybe a partner, another literal of the same run at its
// distance, and up to two more literals of the run checked before the
// pattern is tried alone. The anchor of a run held to the name's start or
// end stands at one place; of any other run, at any.
//
// What a key costs depends on the names: one every name holds has its
// patterns tried alone on every name. So keys are priced by how often a
// sample of the names, the first the set meets, holds their bytes, and
// each pattern takes its cheapest key (what it has tried alone, and the
// probes of a line not yet taken) while the keys taken have at most
// TRIES_A_NAME patterns tried alone and CHECKS_A_NAME checks a name, as the
// sample has them; the rest are left to the automata. A pattern is tried
// alone only where the name holds all its literal bytes, a check of four
// words, made first once for the bytes all patterns of a key need. Whatever
// names come after, a name pays, at each of its places, for at most
// LINES_AN_ANCHOR distances its byte is an anchor at, on each of the three
// sides (held to the start, to the end, nowhere), and for each pair of
// bytes found at most REST_SHAPES probes of the rest. Names that cost more
// than twice PROBES_A_NAME and the tries meant have the keys priced again.
class PatternKeys {
 public:
  static constexpr std::size_t LINES_AN_ANCHOR = 16;
  static constexpr std::size_t REST_SHAPES = 8;
  static constexpr double TRIES_A_NAME = 2;
  static constexpr double CHECKS_A_NAME = 16;
  static constexpr double PROBES_A_NAME = 32;

  // What the sample of names holds: how many hold each byte, how often it
  // stands in them, how many hold it at each place from either end, and
  // how many hold two bytes at a distance (by hash).
  class Sample {
   public:
    void add(std::string_view name);
    std::size_t names() const { return names_; }

   private:
    friend class PatternKeys;
    // How often a name holds the byte, and a place of a name holds it.
    double holdingShare(unsigned char byte) const;
    double placeShare(unsigned char byte) const;

    std::size_t names_ = 0;
    std::size_t bytes_ = 0;
    std::array<std::uint32_t, 256> holding_{};
    std::array<std::uint32_t, 256> standing_{};
    std::vector<std::uint32_t> at_;
    std::vector<std::uint32_t> pairs_;
  };

  // Keys are priced once this many names are met (0: at once, by a cost
  // assumed for any name; NEVER: never).
  static constexpr std::size_t NEVER = SIZE_MAX;
  explicit PatternKeys(std::size_t sampleNames) : sampleNames_(sampleNames) {}

  // Takes the patterns it can look for within the cost the names met give,
  // in place of any it held; whether it took each. None until they are
  // priced. `items` and `endsWithStar` are as NamePattern gives them.
  std::vector<bool> take(const std::vector<std::vector<PatternItem>>& items,
                         const std::vector<bool>& endsWithStar);
  // Meets a name answered, while the automata have made `automataBytes`
  // of states: whether the keys are to be taken again, priced anew.
  bool meet(std::string_view name, std::size_t automataBytes);
  bool empty() const { return patterns_.empty(); }
  // The positions of the patterns it took that match `name`, ascending;
  // valid until the next call.
  const std::vector<std::uint32_t>& matching(
      std::string_view name, const std::vector<NamePattern>& patterns);

  // Where a run's literal bytes stand: at a place from the name's start,
  // at a place counted back from its end (1 is the last byte), or anywhere.
  enum class Held : std::uint8_t { NOWHERE, TO_START, TO_END };
  static constexpr std::size_t REST_BYTES = 2;
  struct Key {
    Held held;
    std::uint8_t place;
    std::uint8_t anchor;
    // The partner's place less the anchor's; 0 for none.
    std::int8_t distance;
    std::uint8_t partner;
    std::uint8_t restCount;
    std::array<std::int8_t, REST_BYTES> restOffsets;
    std::array<std::uint8_t, REST_BYTES> restBytes;
  };
  // Every key of a pattern: each literal of a run as anchor, alone or
  // with a partner, where a run held nowhere takes partners only if other
  // items stand between its literals (one that has none costs an
  // automaton little).
  static std::vector<Key> keysOf(const std::vector<PatternItem>& items,
                                 bool endsWithStar);

 private:
  // The distances an anchor is probed at, one bit each (a line).
  using Lines = std::uint64_t;
  static constexpr int MOST_DISTANCE = 31;
  static constexpr std::size_t HELD_PLACES = 33;
  // Anchors by where they are held: nowhere, then each place from the
  // start, then each from the end.
  static constexpr std::size_t ANCHOR_PLACES = 1 + 2 * HELD_PLACES;

  // An anchor's lines, and the first of their sets of partners.
  struct Anchor {
    Lines lines = 0;
    std::uint32_t line = 0;
  };
  using ByteBits = std::array<std::uint64_t, 4>;
  // A line's partners, a bit a byte, and the first of its pairs, one a
  // partner in byte order.
  struct Line {
    ByteBits partners{};
    std::uint32_t pair = 0;
  };
  // A pair's shapes of rest bytes (their offsets from the anchor): the
  // first and how many.
  struct Pair {
    std::uint32_t shape = 0;
    std::uint32_t shapes = 0;
  };
  struct RestShape {
    std::uint8_t count;
    std::array<std::int8_t, REST_BYTES> offsets;
  };

  static int lineOf(int distance) { return distance + MOST_DISTANCE; }
  // How often a name holds the key, and what its line costs a name in
  // probes, as the sample has them.
  static double hitOf(const Key& key, const Sample& sample);
  static double lineCostOf(const Key& key, const Sample& sample);
  static std::size_t pairSlot(unsigned char first, std::size_t distance,
                              unsigned char second);
  static std::size_t atSlot(std::size_t side, std::size_t place,
                            unsigned char byte);
  static std::size_t anchorPlace(Held held, std::size_t place);
  static std::uint64_t packPair(Held held, std::size_t place,
                                unsigned char anchor, int distance,
                                unsigned char partner);
  void build(const std::vector<std::pair<Key, std::uint32_t>>& chosen,
             const std::vector<ByteBits>& required);
  // Whether `name` holds every byte of `required`.
  bool holds(std::string_view name, const ByteBits& required);
  void probeLines(std::string_view name, std::size_t at, const Anchor& anchor,
                  const std::vector<NamePattern>& patterns);
  [[gnu::noinline]] void tryPair(std::string_view name, std::size_t at,
                                 const Pair& pair,
                                 const std::vector<NamePattern>& patterns);
  static std::uint64_t packRest(std::uint32_t shape, std::uint32_t rest);
  static std::size_t bitOf(std::uint64_t packed);

  // By anchor place and byte; the places with anchors, a bit each.
  std::vector<Anchor> anchors_;
  std::uint64_t heldPlaces_[2] = {0, 0};
  bool unheld_ = false;
  std::vector<Line> lines_;
  std::vector<Pair> pairs_;
  std::vector<RestShape> shapes_;
  // The patterns by shape and rest bytes, with a bit of their hash first.
  std::vector<std::uint64_t> restBits_;
  // The patterns of each, and the literal bytes they all need.
  struct Entry {
    ByteBits common{};
    std::vector<std::uint32_t> positions;
  };
  std::unordered_map<std::uint64_t, Entry> patterns_;
  // Names met before pricing: at least FEWEST_SAMPLED, more unless the
  // automata that answer them have made SAMPLING_STATE_BYTES of states.
  // Then what the keys cost is counted in probes over windows of names; a
  // window that costs more than twice what was meant has them priced again
  // by the names it met while it cost more than meant, at most
  // MOST_PRICINGS times.
  static constexpr std::size_t FEWEST_SAMPLED = 16;
  static constexpr std::size_t SAMPLING_STATE_BYTES = std::size_t{1} << 20;
  static constexpr std::size_t WINDOW = 4096;
  static constexpr std::size_t SLACK_NAMES = 256;
  static constexpr std::size_t MOST_PRICINGS = 3;
  const std::size_t sampleNames_;
  bool priced_ = sampleNames_ == 0;
  std::size_t pricings_ = 0;
  Sample sample_;
  Sample next_;
  std::size_t met_ = 0;
  double work_ = 0;

  // Each pattern's literal bytes, and those of the name last checked.
  std::vector<ByteBits> required_;
  // What each costs tried alone, in patterns of a few items.
  std::vector<double> tryCost_;
  ByteBits held_{};
  std::uint32_t heldFor_ = 0;
  // Which name last tried each pattern, so that it is tried once.
  std::vector<std::uint32_t> triedFor_;
  std::uint32_t name_ = 0;
  std::vector<std::uint32_t> result_;
};

}  // namespace badmark
