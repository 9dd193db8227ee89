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

// The patterns of a list, compiled once into two automata over the bytes
// of a name, a step a byte however many patterns: the patterns share the
// places of the items they begin alike (a tree of places), and a state is
// the set of places a name can have reached with the bytes it has left,
// made as names first reach it and kept up to `stateBytes` in all; past
// that they are dropped and made again. A pattern whose end is held to the
// name's end by at least as many literal bytes as its start to the start
// is read from the name's last byte back: a star before bytes held to an
// end makes a state for nearly every run of bytes a name holds there (a
// new one for each new name), but bytes held to the end where a name is
// read first rule most names out in a step or two. A trial over the first
// names may turn the patterns of one end to the other, and those that need
// a byte the first names lacked are walked only for names that hold one.
// Either way each pattern answers as it would alone.
class PatternSet {
 public:
  static constexpr std::size_t DEFAULT_STATE_BYTES = std::size_t{16} << 20;

  // Which end of a name a pattern in the automata is cheaper read from
  // depends on the names too. While the first `trialNames` names are met,
  // the moves the automata make are counted: more than 8 a name over the first
  // few names, or more than one for four names in a round of a 64th of them,
  // starts a trial over 16 names (each read by it) or a 16th of
  // `trialNames` (one in `TRIAL_SHARE`): trial automata hold the patterns
  // each end's shape took, read from either end, and where the other end
  // made less than half the moves, those patterns are read from it.
  static constexpr std::size_t TRIAL_NAMES = 16384;
  static constexpr std::size_t TRIAL_SHARE = 4;
  // A pattern in the automata that needs a byte none of the first
  // `GATE_NAMES` names held (at most `trialNames`) goes to automata of its
  // own, walked only for a name that holds such a byte: no other can match.
  // Where more than one name in four of a round of `GATE_ROUND` holds one,
  // the first names told wrong: every pattern goes back, and the bytes are
  // chosen again after `GATE_ROUND` names, then twice as many each time.
  static constexpr std::size_t GATE_NAMES = 16;
  static constexpr std::size_t GATE_ROUND = 1024;

  explicit PatternSet(std::size_t stateBytes = DEFAULT_STATE_BYTES,
                      std::size_t trialNames = TRIAL_NAMES);

  // Adds a pattern read without fault, at the next position from 0. Its
  // text must outlive the set.
  void add(const NamePattern& pattern);
  std::size_t size() const { return patterns_.size(); }
  // The positions of the patterns that match `name`, ascending; valid
  // until the next call.
  const std::vector<std::uint32_t>& matching(std::string_view name);
  // How often the states made were dropped for room.
  std::size_t drops() const { return forward_.drops() + backward_.drops(); }
  // Whether the patterns whose shape reads them from the name's start, or
  // from its end, are read from the other end, as the trial found.
  bool turned(bool fromEnd) const { return turned_[fromEnd ? 1 : 0]; }
  // Whether some patterns went to the automata walked only for names that
  // hold a byte the first names did not.
  bool gated() const {
    return !gatedForward_.empty() || !gatedBackward_.empty();
  }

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
    // How many moves were made, each from the places of a state.
    std::size_t movesMade() const { return movesMade_; }

   private:
    using State = std::int32_t;
    static constexpr State UNKNOWN = -1;
    static constexpr State DEAD = 0;
    // A state knows how many bytes of the name are left to read, so that a
    // place too far from an end for them is dropped: over distinct names,
    // most places a star keeps open would make new states for bytes that
    // can no longer complete them. A longer name is read without knowing.
    using Rest = std::uint8_t;
    static constexpr Rest UNBOUNDED = UINT8_MAX;

    // A place: where a pattern stands after some of its items. `loop`: a
    // star stands there, so that it takes any byte and stays. `item`: the
    // item that led to it. `ends`: the patterns whose last item it follows.
    // `fewest`, `most`: the bytes a name needs after it to reach an end,
    // UNBOUNDED for any number past a star.
    struct Place {
      bool loop;
      std::uint32_t item;
      std::vector<std::uint32_t> next;
      std::vector<std::uint32_t> ends;
      Rest fewest = 0;
      Rest most = 0;
    };
    // The place before the first item, without and with a star there. The
    // one with a star holds in every state: it is kept out of them.
    static constexpr std::uint32_t ROOT = 0;
    static constexpr std::uint32_t STAR_ROOT = 1;

    std::uint32_t itemId(const ByteSet& bytes);
    std::uint32_t nextPlace(std::uint32_t from, std::uint32_t item, bool loop);
    void compile();
    void measureRests();
    bool canEnd(std::uint32_t place, Rest rest) const;
    bool starRootLeads(Rest rest) const;
    void dropStates();
    static std::size_t hashOf(const std::uint32_t* places, std::size_t count,
                              Rest rest);
    bool holds(State state, const std::vector<std::uint32_t>& places,
               Rest rest) const;
    State find(const std::vector<std::uint32_t>& places, Rest rest) const;
    void growSlots();
    State intern(const std::vector<std::uint32_t>& places, Rest rest);
    State start(Rest rest);
    State step(State from, unsigned byteClass, std::size_t room);
    const std::vector<std::uint32_t>& withEveryName(State state);

    bool backward_;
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
    // The fewest bytes a name needs to end a pattern the star root begins.
    Rest starRootFewest_ = UNBOUNDED;

    // The states made: their places and the patterns they end, by offset
    // into the pools; the moves, one a class a state.
    struct Made {
      std::uint32_t places;
      std::uint32_t placeCount;
      std::uint32_t ended;
      std::uint32_t endedCount;
      Rest rest;
    };
    std::vector<Made> made_;
    std::vector<std::uint32_t> placePool_;
    std::vector<std::uint32_t> endedPool_;
    std::vector<State> moves_;
    // The states made by their places: open addressing over state numbers,
    // 0 (the dead state, never looked up) marking a free slot.
    std::vector<State> slots_;
    // The state a name starts in, by the bytes it holds; UNKNOWN until made.
    std::array<State, std::size_t{UNBOUNDED} + 1> starts_{};
    std::size_t bytesMade_ = 0;
    std::size_t drops_ = 0;
    std::size_t movesMade_ = 0;

    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> result_;
  };

  // Each pattern goes to the automaton that suits it, once all are known.
  void compile();
  // The patterns of the automata added to them, each from the end its
  // shape reads it from unless `turned_` for that end, to the gated ones
  // where it needs a gate byte.
  void fillAutomata();
  void meet(std::string_view name);
  void chooseGates();
  void countGateHolder(bool holds);
  bool holdsGate(std::string_view name) const;
  void watch();
  void startTrial(std::size_t names, std::size_t every);
  bool trialDecided() const;
  void endTrial();

  std::vector<NamePattern> patterns_;
  // Each pattern's items as NamePattern gives them, read once.
  std::vector<std::vector<PatternItem>> items_;
  std::vector<bool> endsWithStar_;
  bool compiled_ = false;
  const std::size_t stateBytes_;

  Automaton forward_{false};
  Automaton backward_{true};
  // The patterns in the automata, with the end their shape reads them from.
  struct Automated {
    std::uint32_t position;
    bool fromEnd;
    bool gated;
  };
  std::vector<Automated> automated_;
  const std::size_t trialNames_;
  std::size_t calls_ = 0;
  std::size_t checkedAt_ = 0;
  std::size_t movesBefore_ = 0;
  bool watching_ = false;
  bool trying_ = false;
  std::size_t trialNamesLeft_ = 0;
  std::size_t trialEvery_ = 1;
  std::array<bool, 2> turned_{};
  // Of the first names met, how many held each byte.
  std::size_t met_ = 0;
  std::array<std::uint32_t, 256> heldBy_{};
  std::array<std::uint32_t, 256> lastHeldBy_{};
  std::array<bool, 256> gate_{};
  std::size_t gateNames_ = 0;
  std::size_t gateHolders_ = 0;
  // Names met in all, and from when gates may be chosen again.
  std::size_t names_ = 0;
  std::size_t learnFrom_ = 0;
  std::size_t ungated_ = 0;

  Automaton gatedForward_{false};
  Automaton gatedBackward_{true};
  // By the end the shape picks, then the end read from.
  std::array<std::array<Automaton, 2>, 2> trials_{
      {{Automaton(false), Automaton(true)},
       {Automaton(false), Automaton(true)}}};
  std::vector<std::uint32_t> result_;
};

}  // namespace badmark
