#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/name_pattern.h"

namespace badmark {

// The patterns of a list as one automaton over the bytes of a name: a name
// costs one step a byte, however many patterns are listed. Its states are
// the sets of places the patterns can stand at, made as names first reach
// them and kept up to `stateBytes`; past that they are dropped and made
// again. Either way each pattern answers as it would alone.
class PatternSet {
 public:
  static constexpr std::size_t DEFAULT_STATE_BYTES = std::size_t{16} << 20;

  explicit PatternSet(std::size_t stateBytes = DEFAULT_STATE_BYTES)
      : stateBytes_(stateBytes) {}

  // Adds a pattern read without fault, at the next position from 0.
  void add(const NamePattern& pattern);
  std::size_t size() const { return patterns_; }
  // The positions of the patterns that match `name`, ascending; valid
  // until the next call.
  const std::vector<std::uint32_t>& matching(std::string_view name);
  // How often the states made were dropped for room.
  std::size_t drops() const { return drops_; }

 private:
  using State = std::int32_t;
  static constexpr State UNKNOWN = -1;
  static constexpr State DEAD = 0;
  static constexpr State START = 1;

  void compile();
  void dropStates();
  static std::string keyOf(const std::vector<std::uint32_t>& places);
  State find(const std::vector<std::uint32_t>& places) const;
  State intern(const std::vector<std::uint32_t>& places);
  State step(State from, unsigned byteClass);

  // The places: a pattern of k items has k + 1, one before each item and
  // one after the last, numbered in pattern order. Per place: whether a
  // star lets it take any byte and stay, the item it moves past (none at
  // the end), and its pattern.
  static constexpr std::uint32_t NO_ITEM = UINT32_MAX;
  std::vector<std::uint8_t> loops_;
  std::vector<std::uint32_t> itemAt_;
  std::vector<std::uint32_t> patternAt_;
  std::vector<ByteSet> items_;
  std::size_t patterns_ = 0;

  // Compiled from the places, again after an add.
  bool compiled_ = false;
  // Bytes that every item takes alike share a class; a state's moves are
  // one per class.
  std::array<std::uint8_t, 256> classOf_{};
  std::vector<unsigned char> classByte_;
  // A first place behind a star holds in every state: kept out of the
  // states, it adds on each class the places its item moves it to.
  std::vector<std::vector<std::uint32_t>> always_;
  bool anyAlways_ = false;
  std::vector<std::uint32_t> start_;

  // The states made: their places and the patterns they end, by offset
  // into the pools; the moves, `classes` a state.
  struct Made {
    std::uint32_t places;
    std::uint32_t placeCount;
    std::uint32_t matched;
    std::uint32_t matchedCount;
  };
  std::vector<Made> made_;
  std::vector<std::uint32_t> placePool_;
  std::vector<std::uint32_t> matchedPool_;
  std::vector<State> moves_;
  std::unordered_map<std::string, State> byPlaces_;
  std::size_t bytesMade_ = 0;
  const std::size_t stateBytes_;
  std::size_t drops_ = 0;

  std::vector<std::uint32_t> next_;
  std::vector<std::uint32_t> merged_;
  std::vector<std::uint32_t> result_;
};

}  // namespace badmark
