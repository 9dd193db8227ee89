#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/name_pattern.h"

namespace badmark {

// The patterns of a list as automata over the bytes of a name: a name
// costs one step a byte, however many patterns are listed. The patterns
// share the places of the items they begin alike (a tree of places), and
// an automaton's states are the sets of places a name can have reached,
// made as names first reach them and kept up to `stateBytes` in all; past
// that they are dropped and made again. A pattern whose end is held to the
// name's end by at least as many literal bytes as its start to the start
// is read from the name's last byte back: a star before bytes held to an
// end makes a state for nearly every run of bytes a name holds there (a new
// one for each new name), but bytes held to the end where a name is read
// first rule most names out in a step or two. Either way each pattern
// answers as it would alone.
class PatternSet {
 public:
  static constexpr std::size_t DEFAULT_STATE_BYTES = std::size_t{16} << 20;

  explicit PatternSet(std::size_t stateBytes = DEFAULT_STATE_BYTES);

  // Adds a pattern read without fault, at the next position from 0.
  void add(const NamePattern& pattern);
  std::size_t size() const { return patterns_; }
  // The positions of the patterns that match `name`, ascending; valid
  // until the next call.
  const std::vector<std::uint32_t>& matching(std::string_view name);
  // How often the states made were dropped for room.
  std::size_t drops() const { return forward_.drops() + backward_.drops(); }

 private:
  // One automaton, which reads a name from its first byte or its last.
  class Automaton {
   public:
    explicit Automaton(bool backward);
    // A pattern's items in the order this automaton reads them.
    void add(const std::vector<PatternItem>& items, bool endsWithStar,
             std::uint32_t position);
    bool empty() const { return held_ == 0; }
    // The positions of the patterns it holds that match `name`, ascending,
    // making no more than `room` bytes of states; valid until the next call.
    const std::vector<std::uint32_t>& matching(std::string_view name,
                                               std::size_t room);
    std::size_t bytesMade() const { return bytesMade_; }
    std::size_t drops() const { return drops_; }

   private:
    using State = std::int32_t;
    static constexpr State UNKNOWN = -1;
    static constexpr State DEAD = 0;
    static constexpr State START = 1;

    // A place: where a pattern stands after some of its items. `loop`: a
    // star stands there, so that it takes any byte and stays. `item`: the
    // item that led to it. `ends`: the patterns whose last item it follows.
    struct Place {
      bool loop;
      std::uint32_t item;
      std::vector<std::uint32_t> next;
      std::vector<std::uint32_t> ends;
    };
    // The place before the first item, without and with a star there. The
    // one with a star holds in every state: it is kept out of them.
    static constexpr std::uint32_t ROOT = 0;
    static constexpr std::uint32_t STAR_ROOT = 1;

    std::uint32_t itemId(const ByteSet& bytes);
    std::uint32_t nextPlace(std::uint32_t from, std::uint32_t item, bool loop);
    void compile();
    void dropStates();
    static std::size_t hashOf(const std::uint32_t* places, std::size_t count);
    bool holds(State state, const std::vector<std::uint32_t>& places) const;
    State find(const std::vector<std::uint32_t>& places) const;
    void growSlots();
    State intern(const std::vector<std::uint32_t>& places);
    State step(State from, unsigned byteClass, std::size_t room);
    const std::vector<std::uint32_t>& withEveryName(State state);

    const bool backward_;
    std::size_t held_ = 0;
    std::vector<Place> places_;
    std::vector<ByteSet> items_;
    std::map<ByteSet, std::uint32_t> itemIds_;
    // A place after another, by the place before, the item and the loop.
    std::unordered_map<std::uint64_t, std::uint32_t> placeAfter_;

    // Compiled from the places, again after an add.
    bool compiled_ = false;
    // Bytes that every item takes alike share a class; a state's moves are
    // one per class.
    std::array<std::uint8_t, 256> classOf_{};
    std::vector<unsigned char> classByte_;
    // The places the star root leads to on each class.
    std::vector<std::vector<std::uint32_t>> fromStarRoot_;

    // The states made: their places and the patterns they end, by offset
    // into the pools; the moves, one a class a state.
    struct Made {
      std::uint32_t places;
      std::uint32_t placeCount;
      std::uint32_t ended;
      std::uint32_t endedCount;
    };
    std::vector<Made> made_;
    std::vector<std::uint32_t> placePool_;
    std::vector<std::uint32_t> endedPool_;
    std::vector<State> moves_;
    // The states made by their places: open addressing over state numbers,
    // 0 (the dead state, never looked up) marking a free slot.
    std::vector<State> slots_;
    std::size_t bytesMade_ = 0;
    std::size_t drops_ = 0;

    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> result_;
  };

  std::size_t patterns_ = 0;
  const std::size_t stateBytes_;
  Automaton forward_{false};
  Automaton backward_{true};
  std::vector<std::uint32_t> result_;
};

}  // namespace badmark
