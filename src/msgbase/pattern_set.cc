#include "msgbase/pattern_set.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <queue>
#include <utility>

namespace badmark {
namespace {

constexpr std::size_t FIRST_SLOTS = 64;

// An item rules a name out at its place when it takes at most this many of
// the 256 bytes.
constexpr std::size_t NARROW_ITEM = 64;

bool isLiteral(const PatternItem& item) { return item.bytes.holdsOne(); }

// Literal bytes and `?`, most items, are told without counting.
bool isNarrow(const PatternItem& item) {
  return item.bytes.holdsOne() ||
         (!item.bytes.holdsEvery() && item.bytes.count() <= NARROW_ITEM);
}

// How many narrow items stand from the start before any star, and from the
// end after the last.
std::size_t narrowAtStart(const std::vector<PatternItem>& items) {
  std::size_t narrow = 0;
  for (const PatternItem& item : items) {
    if (item.starBefore) break;
    if (isNarrow(item)) ++narrow;
  }
  return narrow;
}

std::size_t narrowAtEnd(const std::vector<PatternItem>& items,
                        bool endsWithStar) {
  std::size_t narrow = 0;
  for (std::size_t j = items.size(); j-- > 0 && !endsWithStar;) {
    if (isNarrow(items[j])) ++narrow;
    if (items[j].starBefore) break;
  }
  return narrow;
}

// A board's names differ more at their ends (numbers, surnames) than at
// their starts: an even count goes to the end.
bool readBackward(const std::vector<PatternItem>& items, bool endsWithStar) {
  const std::size_t atEnd = narrowAtEnd(items, endsWithStar);
  return atEnd > 0 && atEnd >= narrowAtStart(items);
}

// Whether a star stands before the first item, which for a pattern of
// stars alone is whether it ends with one: the end of the items read
// backward.
bool startsWithStar(const std::vector<PatternItem>& items, bool endsWithStar) {
  return items.empty() ? endsWithStar : items.front().starBefore;
}

// The items as a name read from its end meets them: a star that stood
// after an item stands before it.
std::vector<PatternItem> reversed(const std::vector<PatternItem>& items,
                                  bool endsWithStar) {
  std::vector<PatternItem> back;
  for (std::size_t j = items.size(); j-- > 0;) {
    back.push_back({items[j].bytes, j + 1 < items.size()
                                        ? items[j + 1].starBefore
                                        : endsWithStar});
  }
  return back;
}

}  // namespace

PatternSet::Automaton::Automaton(bool backward) : backward_(backward) {
  places_.push_back({false, 0, {}, {}});
  places_.push_back({true, 0, {}, {}});
}

std::uint32_t PatternSet::Automaton::itemId(const ByteSet& bytes) {
  const auto [at, added] =
      itemIds_.try_emplace(bytes, static_cast<std::uint32_t>(items_.size()));
  if (added) items_.push_back(bytes);
  return at->second;
}

std::uint32_t PatternSet::Automaton::nextPlace(std::uint32_t from,
                                               std::uint32_t item, bool loop) {
  const std::uint64_t key =
      std::uint64_t{from} << 32 | std::uint64_t{item} << 1 | (loop ? 1U : 0U);
  const auto [at, added] =
      placeAfter_.try_emplace(key, static_cast<std::uint32_t>(places_.size()));
  if (added) {
    places_.push_back({loop, item, {}, {}});
    places_[from].next.push_back(at->second);
  }
  return at->second;
}

void PatternSet::Automaton::add(const std::vector<PatternItem>& items,
                                bool endsWithStar, std::uint32_t position) {
  std::uint32_t place =
      !items.empty() && items.front().starBefore ? STAR_ROOT : ROOT;
  if (items.empty() && endsWithStar) place = STAR_ROOT;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const bool loop =
        j + 1 < items.size() ? items[j + 1].starBefore : endsWithStar;
    place = nextPlace(place, itemId(items[j].bytes), loop);
  }
  places_[place].ends.push_back(position);
  ++held_;
  compiled_ = false;
}

void PatternSet::Automaton::compile() {
  // Each item splits every class into the bytes it takes and those it
  // does not.
  classOf_.fill(0);
  unsigned classes = 1;
  for (const ByteSet& item : items_) {
    if (classes == 256) break;
    std::array<int, 512> renamed;
    renamed.fill(-1);
    unsigned count = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned key =
          classOf_[byte] * 2U + item.contains(static_cast<unsigned char>(byte));
      if (renamed[key] < 0) renamed[key] = static_cast<int>(count++);
      classOf_[byte] = static_cast<std::uint8_t>(renamed[key]);
    }
    classes = count;
  }
  classByte_.assign(classes, 0);
  for (unsigned byte = 256; byte-- > 0;) {
    classByte_[classOf_[byte]] = static_cast<unsigned char>(byte);
  }
  fromStarRoot_.assign(classes, {});
  for (const std::uint32_t place : places_[STAR_ROOT].next) {
    for (unsigned c = 0; c < classes; ++c) {
      if (items_[places_[place].item].contains(classByte_[c])) {
        fromStarRoot_[c].push_back(place);
      }
    }
  }
  measureRests();
  compiled_ = true;
  dropStates();
}

void PatternSet::Automaton::measureRests() {
  const auto plusOne = [](Rest rest) {
    return rest >= UNBOUNDED - 1 ? UNBOUNDED : static_cast<Rest>(rest + 1);
  };
  // A place comes after the one it follows.
  for (std::size_t p = places_.size(); p-- > 0;) {
    Place& place = places_[p];
    place.fewest = place.ends.empty() ? UNBOUNDED : 0;
    place.most = 0;
    for (const std::uint32_t after : place.next) {
      place.fewest = std::min(place.fewest, plusOne(places_[after].fewest));
      place.most = std::max(place.most, plusOne(places_[after].most));
    }
    if (place.loop) place.most = UNBOUNDED;
  }
  starRootFewest_ = UNBOUNDED;
  for (const std::uint32_t place : places_[STAR_ROOT].next) {
    starRootFewest_ = std::min(starRootFewest_, places_[place].fewest);
  }
}

// Whether a name with `rest` bytes left after reaching `place` can still
// end a pattern from it.
bool PatternSet::Automaton::canEnd(std::uint32_t place, Rest rest) const {
  return rest == UNBOUNDED ||
         (places_[place].fewest <= rest && rest <= places_[place].most);
}

// Whether a name with `rest` bytes left can still begin and end a pattern
// that the star root begins.
bool PatternSet::Automaton::starRootLeads(Rest rest) const {
  return rest == UNBOUNDED ? !places_[STAR_ROOT].next.empty()
                           : starRootFewest_ < rest;
}

void PatternSet::Automaton::dropStates() {
  made_.clear();
  placePool_.clear();
  endedPool_.clear();
  slots_.assign(slots_.empty() ? FIRST_SLOTS : slots_.size(), DEAD);
  bytesMade_ = 0;
  // The dead state: no place left, so no move leaves it.
  made_.push_back({0, 0, 0, 0, 0});
  moves_.assign(classByte_.size(), DEAD);
  starts_.fill(UNKNOWN);
}

std::size_t PatternSet::Automaton::hashOf(const std::uint32_t* places,
                                          std::size_t count, Rest rest) {
  std::uint64_t hash = (count << 8 | rest) * 0x9E3779B97F4A7C15;
  for (std::size_t i = 0; i < count; ++i) {
    hash = (hash ^ places[i]) * 0xFF51AFD7ED558CCD;
  }
  return static_cast<std::size_t>(hash ^ hash >> 32);
}

bool PatternSet::Automaton::holds(State state,
                                  const std::vector<std::uint32_t>& places,
                                  Rest rest) const {
  const Made& made = made_[static_cast<std::size_t>(state)];
  return made.rest == rest && made.placeCount == places.size() &&
         std::equal(places.begin(), places.end(),
                    placePool_.begin() + made.places);
}

PatternSet::Automaton::State PatternSet::Automaton::find(
    const std::vector<std::uint32_t>& places, Rest rest) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashOf(places.data(), places.size(), rest) & mask;;
       i = (i + 1) & mask) {
    if (slots_[i] == DEAD) return UNKNOWN;
    if (holds(slots_[i], places, rest)) return slots_[i];
  }
}

void PatternSet::Automaton::growSlots() {
  std::vector<State> old(slots_.size() * 2, DEAD);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const State state : old) {
    if (state == DEAD) continue;
    const Made& made = made_[static_cast<std::size_t>(state)];
    std::size_t i =
        hashOf(placePool_.data() + made.places, made.placeCount, made.rest) &
        mask;
    while (slots_[i] != DEAD) i = (i + 1) & mask;
    slots_[i] = state;
  }
}

PatternSet::Automaton::State PatternSet::Automaton::intern(
    const std::vector<std::uint32_t>& places, Rest rest) {
  const auto state = static_cast<State>(made_.size());
  Made made{static_cast<std::uint32_t>(placePool_.size()),
            static_cast<std::uint32_t>(places.size()),
            static_cast<std::uint32_t>(endedPool_.size()), 0, rest};
  placePool_.insert(placePool_.end(), places.begin(), places.end());
  for (const std::uint32_t place : places) {
    const std::vector<std::uint32_t>& ends = places_[place].ends;
    endedPool_.insert(endedPool_.end(), ends.begin(), ends.end());
  }
  const auto ended = endedPool_.begin() + made.ended;
  std::sort(ended, endedPool_.end());
  made.endedCount = static_cast<std::uint32_t>(endedPool_.end() - ended);
  made_.push_back(made);
  moves_.resize(moves_.size() + classByte_.size(), UNKNOWN);
  bytesMade_ += (places.size() + made.endedCount) * sizeof(std::uint32_t) +
                classByte_.size() * sizeof(State) + sizeof(Made) +
                2 * sizeof(State);
  // At most half full, so that a probe that misses ends soon.
  if (made_.size() * 2 > slots_.size()) growSlots();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hashOf(places.data(), places.size(), rest) & mask;
  while (slots_[i] != DEAD) i = (i + 1) & mask;
  slots_[i] = state;
  return state;
}

PatternSet::Automaton::State PatternSet::Automaton::start(Rest rest) {
  State& state = starts_[rest];
  if (state == UNKNOWN) {
    next_.clear();
    if (canEnd(ROOT, rest)) next_.push_back(ROOT);
    state = next_.empty() && !starRootLeads(rest) ? DEAD : intern(next_, rest);
  }
  return state;
}

PatternSet::Automaton::State PatternSet::Automaton::step(State from,
                                                         unsigned byteClass,
                                                         std::size_t room) {
  const Made& made = made_[static_cast<std::size_t>(from)];
  const unsigned char byte = classByte_[byteClass];
  const Rest rest = made.rest == UNBOUNDED || made.rest == 0
                        ? made.rest
                        : static_cast<Rest>(made.rest - 1);
  next_.clear();
  for (const std::uint32_t after : fromStarRoot_[byteClass]) {
    if (canEnd(after, rest)) next_.push_back(after);
  }
  for (std::uint32_t i = 0; i < made.placeCount; ++i) {
    const std::uint32_t at = placePool_[made.places + i];
    const Place& place = places_[at];
    if (place.loop && canEnd(at, rest)) next_.push_back(at);
    for (const std::uint32_t after : place.next) {
      if (items_[places_[after].item].contains(byte) && canEnd(after, rest)) {
        next_.push_back(after);
      }
    }
  }
  std::sort(next_.begin(), next_.end());
  next_.erase(std::unique(next_.begin(), next_.end()), next_.end());

  // With no place left, only the star root can lead anywhere again.
  ++movesMade_;
  if (next_.empty() && !starRootLeads(rest)) {
    moves_[static_cast<std::size_t>(from) * classByte_.size() + byteClass] =
        DEAD;
    return DEAD;
  }
  State to = find(next_, rest);
  if (to != UNKNOWN || bytesMade_ <= room) {
    if (to == UNKNOWN) to = intern(next_, rest);
    moves_[static_cast<std::size_t>(from) * classByte_.size() + byteClass] = to;
    return to;
  }
  // `from` goes with the rest: the walk goes on from the state made anew.
  ++drops_;
  dropStates();
  to = find(next_, rest);
  return to != UNKNOWN ? to : intern(next_, rest);
}

// The patterns `state` ends, and those of stars alone, which end in every
// state.
const std::vector<std::uint32_t>& PatternSet::Automaton::withEveryName(
    State state) {
  const Made& made = made_[static_cast<std::size_t>(state)];
  const auto ended = endedPool_.begin() + made.ended;
  const std::vector<std::uint32_t>& every = places_[STAR_ROOT].ends;
  result_.resize(made.endedCount + every.size());
  std::merge(ended, ended + made.endedCount, every.begin(), every.end(),
             result_.begin());
  return result_;
}

const std::vector<std::uint32_t>& PatternSet::Automaton::matching(
    std::string_view name, std::size_t room) {
  if (!compiled_) compile();
  const std::size_t classes = classByte_.size();
  const std::size_t length = name.size();
  State state =
      start(length < UNBOUNDED ? static_cast<Rest>(length) : UNBOUNDED);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[backward_ ? length - 1 - i : i];
    const unsigned byteClass = classOf_[static_cast<unsigned char>(c)];
    State to = moves_[static_cast<std::size_t>(state) * classes + byteClass];
    if (to == UNKNOWN) to = step(state, byteClass, room);
    state = to;
    if (state == DEAD) break;
  }
  return withEveryName(state);
}

PatternSet::PatternSet(std::size_t stateBytes, std::size_t trialNames)
    : stateBytes_(stateBytes), trialNames_(trialNames) {}

void PatternSet::add(const NamePattern& pattern) {
  patterns_.push_back(pattern);
  items_.push_back(pattern.items());
  endsWithStar_.push_back(pattern.endsWithStar());
  compiled_ = false;
}

void PatternSet::compile() {
  forward_ = Automaton(false);
  backward_ = Automaton(true);
  automated_.clear();
  watching_ = false;
  trying_ = false;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    const auto position = static_cast<std::uint32_t>(i);
    const bool backward = readBackward(items_[i], endsWithStar_[i]);
    automated_.push_back({position, backward, false});
    if (backward) {
      backward_.add(reversed(items_[i], endsWithStar_[i]),
                    startsWithStar(items_[i], endsWithStar_[i]), position);
    } else {
      forward_.add(items_[i], endsWithStar_[i], position);
    }
  }
  turned_ = {};
  names_ = 0;
  learnFrom_ = 0;
  ungated_ = 0;
  met_ = 0;
  heldBy_ = {};
  lastHeldBy_ = {};
  gate_ = {};
  gateNames_ = 0;
  gateHolders_ = 0;
  gatedForward_ = Automaton(false);
  gatedBackward_ = Automaton(true);
  calls_ = 0;
  checkedAt_ = 0;
  movesBefore_ = 0;
  watching_ = !automated_.empty() && trialNames_ > 0;
  compiled_ = true;
}

void PatternSet::fillAutomata() {
  forward_ = Automaton(false);
  backward_ = Automaton(true);
  gatedForward_ = Automaton(false);
  gatedBackward_ = Automaton(true);
  for (const Automated& a : automated_) {
    const NamePattern& pattern = patterns_[a.position];
    const std::vector<PatternItem>& items = items_[a.position];
    if (a.fromEnd != turned_[a.fromEnd ? 1 : 0]) {
      (a.gated ? gatedBackward_ : backward_)
          .add(reversed(items, pattern.endsWithStar()),
               startsWithStar(items, pattern.endsWithStar()), a.position);
    } else {
      (a.gated ? gatedForward_ : forward_)
          .add(items, pattern.endsWithStar(), a.position);
    }
  }
  // The moves counted so far were the old automata's.
  movesBefore_ = 0;
  checkedAt_ = calls_;
}

// A name of the first met, counted once for each byte it holds.
void PatternSet::meet(std::string_view name) {
  ++met_;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (lastHeldBy_[byte] == met_) continue;
    lastHeldBy_[byte] = static_cast<std::uint32_t>(met_);
    ++heldBy_[byte];
  }
  if (met_ == std::min(GATE_NAMES, trialNames_)) chooseGates();
}

void PatternSet::chooseGates() {
  bool any = false;
  for (Automated& a : automated_) {
    for (const PatternItem& item : items_[a.position]) {
      const unsigned char byte = item.bytes.lowest();
      if (isLiteral(item) && heldBy_[byte] == 0) {
        gate_[byte] = true;
        a.gated = true;
      }
    }
    any = any || a.gated;
  }
  if (any) fillAutomata();
}

bool PatternSet::holdsGate(std::string_view name) const {
  bool holds = false;
  for (const char c : name) holds |= gate_[static_cast<unsigned char>(c)];
  return holds;
}

// Gates the first names told wrong are taken back, and chosen again from
// names met later, each time later.
void PatternSet::countGateHolder(bool holds) {
  gateHolders_ += holds ? 1 : 0;
  if (++gateNames_ < GATE_ROUND) return;
  if (gateHolders_ * 4 > GATE_ROUND) {
    gate_ = {};
    for (Automated& a : automated_) a.gated = false;
    fillAutomata();
    met_ = 0;
    heldBy_ = {};
    lastHeldBy_ = {};
    learnFrom_ = names_ + (GATE_ROUND << std::min<std::size_t>(ungated_++, 20));
  }
  gateNames_ = 0;
  gateHolders_ = 0;
}

// Which end is cheaper depends on the names: `*E*3*0*U*` read from the
// start of `USER NUMBER 1230` holds a place open for each digit met after
// the E, a new set of places for each new name; read from the end, nothing
// opens before the last byte. `*1*2*3*4*5*` is cheaper read from the
// start, where a name's last bytes are too few to leave most places open.
void PatternSet::startTrial(std::size_t names, std::size_t every) {
  watching_ = false;
  trying_ = true;
  calls_ = 0;
  trialNamesLeft_ = names;
  trialEvery_ = every;
  for (auto& byShape : trials_) {
    byShape = {Automaton(false), Automaton(true)};
  }
  for (const Automated& a : automated_) {
    if (a.gated) continue;
    const NamePattern& pattern = patterns_[a.position];
    const std::vector<PatternItem>& items = items_[a.position];
    std::array<Automaton, 2>& trial = trials_[a.fromEnd ? 1 : 0];
    trial[0].add(items, pattern.endsWithStar(), a.position);
    trial[1].add(reversed(items, pattern.endsWithStar()),
                 startsWithStar(items, pattern.endsWithStar()), a.position);
  }
}

// Whether each end's trial already shows one end far cheaper than the
// other, so that the rest of the trial could not change what it finds.
bool PatternSet::trialDecided() const {
  constexpr std::size_t MARGIN = 64;
  for (const std::size_t shape : {std::size_t{0}, std::size_t{1}}) {
    if (trials_[shape][0].empty()) continue;
    const std::size_t own = trials_[shape][shape].movesMade();
    const std::size_t other = trials_[shape][1 - shape].movesMade();
    if (own <= 2 * other + MARGIN && other <= 2 * own + MARGIN) return false;
  }
  return true;
}

void PatternSet::endTrial() {
  trying_ = false;
  const std::array<bool, 2> was = turned_;
  for (const std::size_t shape : {std::size_t{0}, std::size_t{1}}) {
    const std::array<Automaton, 2>& trial = trials_[shape];
    turned_[shape] =
        trial[1 - shape].movesMade() * 2 < trial[shape].movesMade();
  }
  if (turned_ != was) fillAutomata();
  for (auto& byShape : trials_) {
    byShape = {Automaton(false), Automaton(true)};
  }
}

void PatternSet::watch() {
  const std::size_t round = std::max<std::size_t>(trialNames_ / 64, 1);
  ++calls_;
  // A set that makes moves for every byte of every name is told within a
  // few names, and tried over a few: each costs as much as the trial.
  const bool early =
      calls_ < round && calls_ >= 2 * GATE_NAMES && std::has_single_bit(calls_);
  if (!early && calls_ % round != 0) return;
  const std::size_t made = forward_.movesMade() + backward_.movesMade();
  const std::size_t moves = made - movesBefore_;
  const std::size_t names = calls_ - checkedAt_;
  movesBefore_ = made;
  checkedAt_ = calls_;
  if (early ? moves > 8 * names : moves * 4 > names) {
    startTrial(early ? 16 : std::max<std::size_t>(trialNames_ / 16, 1),
               early ? 1 : TRIAL_SHARE);
  } else if (calls_ >= trialNames_) {
    watching_ = false;
  }
}

const std::vector<std::uint32_t>& PatternSet::matching(std::string_view name) {
  if (!compiled_) compile();
  ++names_;
  if (met_ < std::min(GATE_NAMES, trialNames_) && names_ > learnFrom_ &&
      !automated_.empty()) {
    meet(name);
  }
  if (watching_) watch();
  if (trying_) {
    if (calls_ % trialEvery_ == 0) {
      // Each a quarter of the room, so that the trial adds at most as much
      // as the automata hold.
      for (auto& byShape : trials_) {
        for (Automaton& trial : byShape) {
          if (!trial.empty()) trial.matching(name, stateBytes_ / 4);
        }
      }
    }
    if (++calls_ >= trialNamesLeft_ || trialDecided()) endTrial();
  }
  result_.clear();
  // Halves, so that neither automaton's states can starve the other's.
  const std::size_t room =
      !forward_.empty() && !backward_.empty() ? stateBytes_ / 2 : stateBytes_;
  unsigned answered = 0;
  const auto take = [&](const std::vector<std::uint32_t>& matched) {
    if (matched.empty()) return;
    result_.insert(result_.end(), matched.begin(), matched.end());
    ++answered;
  };
  if (!forward_.empty()) take(forward_.matching(name, room));
  if (!backward_.empty()) take(backward_.matching(name, room));
  if (gated()) {
    const bool holds = holdsGate(name);
    if (holds && !gatedForward_.empty()) {
      take(gatedForward_.matching(name, stateBytes_ / 8));
    }
    if (holds && !gatedBackward_.empty()) {
      take(gatedBackward_.matching(name, stateBytes_ / 8));
    }
    countGateHolder(holds);
  }
  if (answered > 1) std::sort(result_.begin(), result_.end());
  return result_;
}

}  // namespace badmark
