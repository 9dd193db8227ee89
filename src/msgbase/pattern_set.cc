#include "msgbase/pattern_set.h"

#include <algorithm>
#include <utility>

namespace badmark {

void PatternSet::add(const NamePattern& pattern) {
  const std::vector<PatternItem> items = pattern.items();
  const auto position = static_cast<std::uint32_t>(patterns_);
  for (std::size_t j = 0; j <= items.size(); ++j) {
    const bool last = j == items.size();
    loops_.push_back(last ? pattern.endsWithStar() : items[j].starBefore);
    itemAt_.push_back(last ? NO_ITEM
                           : static_cast<std::uint32_t>(items_.size() + j));
    patternAt_.push_back(position);
  }
  for (const PatternItem& item : items) items_.push_back(item.bytes);
  ++patterns_;
  compiled_ = false;
}

void PatternSet::compile() {
  // Each distinct item splits every class into the bytes it takes and
  // those it does not.
  std::vector<ByteSet> distinct = items_;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  classOf_.fill(0);
  unsigned classes = 1;
  for (const ByteSet& item : distinct) {
    if (classes == 256) break;
    std::array<int, 512> renamed;
    renamed.fill(-1);
    unsigned count = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned key = classOf_[byte] * 2U +
                           (item.contains(static_cast<unsigned char>(byte)));
      if (renamed[key] < 0) renamed[key] = static_cast<int>(count++);
      classOf_[byte] = static_cast<std::uint8_t>(renamed[key]);
    }
    classes = count;
  }
  classByte_.assign(classes, 0);
  for (unsigned byte = 256; byte-- > 0;) {
    classByte_[classOf_[byte]] = static_cast<unsigned char>(byte);
  }

  always_.assign(classes, {});
  anyAlways_ = false;
  start_.clear();
  for (std::uint32_t place = 0; place < loops_.size(); ++place) {
    const bool first = place == 0 || patternAt_[place - 1] != patternAt_[place];
    if (!first) continue;
    if (!loops_[place] || itemAt_[place] == NO_ITEM) {
      start_.push_back(place);
      continue;
    }
    anyAlways_ = true;
    for (unsigned c = 0; c < classes; ++c) {
      if (items_[itemAt_[place]].contains(classByte_[c])) {
        always_[c].push_back(place + 1);
      }
    }
  }
  compiled_ = true;
  dropStates();
}

void PatternSet::dropStates() {
  made_.clear();
  placePool_.clear();
  matchedPool_.clear();
  byPlaces_.clear();
  bytesMade_ = 0;
  // The dead state: no place left, so no move leaves it.
  made_.push_back({0, 0, 0, 0});
  moves_.assign(classByte_.size(), DEAD);
  intern(start_);
}

PatternSet::State PatternSet::intern(const std::vector<std::uint32_t>& places) {
  std::string key = keyOf(places);
  const auto state = static_cast<State>(made_.size());
  Made made{static_cast<std::uint32_t>(placePool_.size()),
            static_cast<std::uint32_t>(places.size()),
            static_cast<std::uint32_t>(matchedPool_.size()), 0};
  placePool_.insert(placePool_.end(), places.begin(), places.end());
  for (const std::uint32_t place : places) {
    if (itemAt_[place] != NO_ITEM) continue;
    matchedPool_.push_back(patternAt_[place]);
    ++made.matchedCount;
  }
  made_.push_back(made);
  moves_.resize(moves_.size() + classByte_.size(), UNKNOWN);
  bytesMade_ += 2 * key.size() + made.matchedCount * sizeof(std::uint32_t) +
                classByte_.size() * sizeof(State) + sizeof(Made) + 64;
  byPlaces_.emplace(std::move(key), state);
  return state;
}

PatternSet::State PatternSet::step(State from, unsigned byteClass) {
  const Made& made = made_[static_cast<std::size_t>(from)];
  const unsigned char byte = classByte_[byteClass];
  next_.clear();
  // In place order, so that the places come out sorted, a few twice.
  for (std::uint32_t i = 0; i < made.placeCount; ++i) {
    const std::uint32_t place = placePool_[made.places + i];
    if (loops_[place]) next_.push_back(place);
    const std::uint32_t item = itemAt_[place];
    if (item != NO_ITEM && items_[item].contains(byte)) {
      next_.push_back(place + 1);
    }
  }
  const std::vector<std::uint32_t>& always = always_[byteClass];
  merged_.resize(next_.size() + always.size());
  std::merge(next_.begin(), next_.end(), always.begin(), always.end(),
             merged_.begin());
  merged_.erase(std::unique(merged_.begin(), merged_.end()), merged_.end());

  const std::size_t move =
      static_cast<std::size_t>(from) * classByte_.size() + byteClass;
  State to = DEAD;
  if (!merged_.empty() || anyAlways_) {
    to = find(merged_);
    if (to == UNKNOWN) {
      if (bytesMade_ > stateBytes_) {
        // `from` goes with the rest: the walk goes on from the new state.
        ++drops_;
        dropStates();
        to = find(merged_);
        return to != UNKNOWN ? to : intern(merged_);
      }
      to = intern(merged_);
    }
  }
  moves_[move] = to;
  return to;
}

PatternSet::State PatternSet::find(
    const std::vector<std::uint32_t>& places) const {
  const auto known = byPlaces_.find(keyOf(places));
  return known == byPlaces_.end() ? UNKNOWN : known->second;
}

std::string PatternSet::keyOf(const std::vector<std::uint32_t>& places) {
  return {reinterpret_cast<const char*>(places.data()),
          places.size() * sizeof(std::uint32_t)};
}

const std::vector<std::uint32_t>& PatternSet::matching(std::string_view name) {
  result_.clear();
  if (patterns_ == 0) return result_;
  if (!compiled_) compile();
  const std::size_t classes = classByte_.size();
  State state = START;
  for (const char c : name) {
    const unsigned byteClass = classOf_[static_cast<unsigned char>(c)];
    State to = moves_[static_cast<std::size_t>(state) * classes + byteClass];
    if (to == UNKNOWN) to = step(state, byteClass);
    state = to;
    if (state == DEAD) return result_;
  }
  const Made& made = made_[static_cast<std::size_t>(state)];
  result_.assign(matchedPool_.begin() + made.matched,
                 matchedPool_.begin() + made.matched + made.matchedCount);
  return result_;
}

}  // namespace badmark
