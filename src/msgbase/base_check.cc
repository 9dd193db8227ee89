#include "msgbase/base_check.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "fileio/ascii_case.h"
#include "fileio/record_file.h"
#include "msgbase/base_walk.h"
#include "msgbase/records.h"

namespace badmark {

void NearMissIndex::add(std::string_view name, std::int32_t line) {
  std::string key;
  formComparisonName(name, key);
  if (key == name || key.size() > MessageHeaderRecord::NAME_FIELD_LENGTH) {
    return;
  }
  keys_.add(key, line);
  texts_.add(name, line);
  lines_.push_back({keys_.find(key), line, texts_.find(name)});
  sorted_ = false;
}

void NearMissIndex::addPattern(std::string_view pattern, std::int32_t line) {
  std::string key;
  formComparisonName(pattern, key);
  // One that matches every name would be refused, not a better line.
  if (key == pattern || NamePattern(key).fault() != NamePattern::Fault::NONE ||
      NamePattern(key).matchesEveryName()) {
    return;
  }
  // Both texts stay where the table's blocks keep them.
  patternTexts_.add(pattern, line);
  patternTexts_.add(key, line);
  patterns_.push_back(
      {NamePattern(patternTexts_.name(patternTexts_.find(pattern))),
       NamePattern(patternTexts_.name(patternTexts_.find(key))), line});
}

std::vector<NearMissIndex::Listed> NearMissIndex::nameLinesFor(
    std::string_view comparisonName) const {
  const NameTable::Ref key = keys_.find(comparisonName);
  if (key == 0) return {};
  if (!sorted_) {
    std::stable_sort(
        lines_.begin(), lines_.end(),
        [](const Line& a, const Line& b) { return a.key < b.key; });
    sorted_ = true;
  }
  const auto [from, to] = std::equal_range(
      lines_.begin(), lines_.end(), Line{key, 0, 0},
      [](const Line& a, const Line& b) { return a.key < b.key; });
  std::vector<Listed> found;
  for (auto it = from; it != to; ++it) {
    found.push_back({it->line, texts_.name(it->text), false});
  }
  return found;
}

std::vector<NearMissIndex::Listed> NearMissIndex::linesFor(
    std::string_view comparisonName) const {
  std::vector<Listed> found = nameLinesFor(comparisonName);
  for (const Pattern& p : patterns_) {
    if (p.key.matches(comparisonName) && !p.listed.matches(comparisonName)) {
      found.push_back({p.line, p.listed.text(), true});
    }
  }
  return found;
}

namespace {

// With 128-byte records the highest record a position can reach, which
// bounds the map of records seen at 2^25 bits (4 MiB).
constexpr std::uint64_t LAST_ADDRESSABLE = std::uint64_t{1} << 25;

struct NearMissTally {
  std::string listed;
  bool pattern = false;
  std::vector<std::pair<std::string, std::uint64_t>> forms;
  std::uint64_t otherForms = 0;
};

// The walk's findings that are summed as it goes and put in order at the
// end: a run's marks per name, and the near misses per NITS line.
class Tallies {
 public:
  explicit Tallies(const NearMissIndex& nearMisses) : nearMisses_(nearMisses) {}

  // A message a run reaches at the first entry that names it.
  void message(const WalkStep& step, BaseFacts& facts) {
    repeated(step, facts);
    if (step.matches()) ++facts.messagesMarked;
    for (const NameMatch& m : step.matchesA) count(m);
    for (const NameMatch& m : step.matchesB) {
      if (std::ranges::find(step.matchesA, m.firstLine,
                            &NameMatch::firstLine) == step.matchesA.end()) {
        count(m);
      }
    }
    nearMiss(step.nameA, withoutTrailingBlanks(step.record.nameFieldA()));
    // The same name in both fields stands under the same lines.
    if (step.nameB != step.nameA) {
      nearMiss(step.nameB, withoutTrailingBlanks(step.record.nameFieldB()));
    }
  }

  // The marks a run makes at an entry that reaches the message: one per
  // listing of each line that matches a field. A message reached again
  // through a later entry is marked again, and still counts as one message.
  void repeated(const WalkStep& step, BaseFacts& facts) const {
    // Listings are counted from 1 up, never below.
    for (const auto* matches : {&step.matchesA, &step.matchesB}) {
      for (const NameMatch& m : *matches) {
        facts.marks += static_cast<std::uint64_t>(m.listings);
      }
    }
  }

  void finish(BaseFacts& facts) const {
    for (const auto& [line, marked] : marked_) {
      facts.names.push_back({line, std::string(marked.first.listed),
                             marked.first.listings, marked.second,
                             marked.first.pattern});
    }
    std::ranges::sort(facts.names, {}, &NameMarks::line);
    for (const auto& [line, tally] : nearMissed_) {
      for (const auto& [form, messages] : tally.forms) {
        facts.nearMisses.push_back(
            {line, tally.listed, form, false, messages, tally.pattern});
      }
      if (tally.otherForms > 0) {
        facts.nearMisses.push_back(
            {line, tally.listed, "", true, tally.otherForms, tally.pattern});
      }
    }
  }

 private:
  void nearMiss(const std::string& name, std::string_view stored) {
    for (const NearMissIndex::Listed& listed : nearMisses_.linesFor(name)) {
      NearMissTally& tally = nearMissed_[listed.line];
      if (tally.listed.empty()) tally.listed = listed.text;
      tally.pattern = listed.pattern;
      const auto form = std::ranges::find(
          tally.forms, stored,
          [](const auto& f) { return std::string_view(f.first); });
      if (form != tally.forms.end()) {
        ++form->second;
      } else if (tally.forms.size() < Sample::KEPT) {
        tally.forms.emplace_back(stored, 1);
      } else {
        ++tally.otherForms;
      }
    }
  }

  // A message counts once for an entry, whichever fields it matches.
  void count(const NameMatch& match) {
    ++marked_.try_emplace(match.firstLine, match, 0).first->second.second;
  }

  const NearMissIndex& nearMisses_;
  // By the entry's first line, its match and the messages it marks.
  std::unordered_map<std::int32_t, std::pair<NameMatch, std::uint64_t>> marked_;
  std::map<std::int32_t, NearMissTally> nearMissed_;
};

void fault(BaseFacts& facts, NumberFault found) {
  ++facts.faultCount;
  if (facts.faults.size() < Sample::KEPT) facts.faults.push_back(found);
}

// What makes a run miss messages, stop, skip, write where it should not,
// or tells of a damaged base. Live entries against Active Msg is not among
// them: marking never adjusts the header, so the two part after any run.
void judge(BaseFacts& facts) {
  auto problem = [&](bool found, Problem p) {
    if (found) facts.problems.push_back(p);
  };
  const auto& highMsg = facts.figures[0];
  problem(facts.messageBytes % MessageHeaderRecord::LENGTH != 0,
          Problem::MESSAGE_FILE_CUT);
  problem(facts.indexBytes % IndexEntry::LENGTH != 0, Problem::INDEX_CUT);
  problem(facts.faultCount > 0, Problem::UNDECODABLE);
  problem(highMsg && facts.highestLive && *facts.highestLive > *highMsg,
          Problem::HIGHEST_ABOVE_HIGH_MSG);
  problem(facts.unreached.count > 0, Problem::UNREACHED);
  problem(facts.recordOne.count > 0, Problem::RECORD_ONE);
  problem(facts.pastEnd.count > 0, Problem::PAST_END);
  problem(facts.beyondReach.count > 0, Problem::BEYOND_REACH);
  problem(facts.duplicates.count > 0, Problem::DUPLICATES);
  problem(facts.killedFlag.count > 0, Problem::KILLED_FLAG);
}

// The header's four figures, each that does not decode a fault.
void takeFigures(const BaseWalk& walk, BaseFacts& facts) {
  for (std::size_t i = 0; i < walk.figures().size(); ++i) {
    facts.figures[i] = walk.figures()[i];
    if (!facts.figures[i]) {
      fault(facts,
            {NumberFault::Where::HEADER, static_cast<std::int64_t>(i), 0});
    }
  }
}

// Counts an entry that names no message to examine; false for one that
// does.
bool countedWithoutMessage(const WalkStep& step, BaseFacts& facts) {
  const auto k = static_cast<std::int64_t>(step.indexPosition);
  switch (step.kind) {
    case WalkStep::Kind::NOT_A_NUMBER:
      fault(facts, {NumberFault::Where::INDEX_ENTRY, k, 0});
      return true;
    case WalkStep::Kind::EMPTY:
      ++facts.zero;
      return true;
    case WalkStep::Kind::DELETED:
      ++facts.deleted;
      return true;
    case WalkStep::Kind::HEADER:
      facts.recordOne.add(k);
      return true;
    case WalkStep::Kind::BEYOND_REACH:
      ++facts.live;
      facts.pastEnd.add(k);
      facts.beyondReach.add(k);
      return true;
    case WalkStep::Kind::MESSAGE:
      break;
  }
  return false;
}

// One bit per record that an entry names, for the repeated entries;
// records a run cannot reach are never marked in it.
class RecordsSeen {
 public:
  explicit RecordsSeen(std::uint64_t lastRecord)
      : lastRecord_(lastRecord),
        seen_(static_cast<std::size_t>(std::min(lastRecord, LAST_ADDRESSABLE)) +
              1) {}

  // False for an entry whose message was examined at an earlier entry.
  bool firstSight(const BaseWalk& walk, const WalkStep& step, Tallies& tallies,
                  BaseFacts& facts) {
    const auto k = static_cast<std::int64_t>(step.indexPosition);
    const auto record = static_cast<std::uint64_t>(step.recordNumber);
    if (record > lastRecord_) {
      facts.pastEnd.add(k);
    } else if (seen_[record]) {
      // A run meets the same number and names again, and marks it again.
      facts.duplicates.add(k);
      if (walk.runReaches()) tallies.repeated(step, facts);
      return false;
    } else {
      seen_[record] = true;
    }
    return true;
  }

 private:
  std::uint64_t lastRecord_;
  std::vector<bool> seen_;
};

// A live message at its first entry: its flag, its number against the
// header's, and its names where a run reaches it.
void examine(const BaseWalk& walk, const WalkStep& step, Tallies& tallies,
             BaseFacts& facts) {
  const std::optional<std::int32_t>& highMsg = facts.figures[0];
  const std::optional<std::int32_t>& m = step.messageNumber;
  if (step.record.statusFlag() == KILLED_FLAG) {
    // A number that is not a whole number is counted, never listed.
    if (m) {
      facts.killedFlag.add(*m);
    } else {
      ++facts.killedFlag.count;
    }
  }
  if (!m) {
    fault(facts,
          {NumberFault::Where::MESSAGE,
           static_cast<std::int64_t>(step.indexPosition), step.recordNumber});
    if (walk.pastHighMsg()) ++facts.unreached.count;
    return;
  }
  if (!facts.highestLive || *m > *facts.highestLive) facts.highestLive = *m;
  if (highMsg && *m == *highMsg) facts.highMsgLive = true;
  if (walk.pastHighMsg()) {
    facts.unreached.add(*m);
    return;
  }
  if (walk.runReaches()) tallies.message(step, facts);
}

}  // namespace

BaseFacts checkBase(RecordFile& messageFile, RecordFile& indexFile,
                    const NameIndex& names, const NearMissIndex& nearMisses) {
  BaseFacts facts;
  facts.messageBytes = messageFile.sizeInBytes();
  facts.indexBytes = indexFile.sizeInBytes();
  facts.entries = indexFile.sizeInRecords();
  RecordsSeen seen(messageFile.sizeInRecords());

  BaseWalk walk(messageFile, indexFile, names, WalkFaults::NOTE,
                WalkNames::EVERY_FIELD, SourceLocation::current());
  takeFigures(walk, facts);
  Tallies tallies(nearMisses);
  while (walk.nextEntry()) {
    const WalkStep& step = walk.step();
    const bool followed = walk.follow();
    if (countedWithoutMessage(step, facts) || !followed) continue;
    ++facts.live;
    if (seen.firstSight(walk, step, tallies, facts)) {
      examine(walk, step, tallies, facts);
    }
  }
  messageFile.close();
  indexFile.close();
  tallies.finish(facts);
  judge(facts);
  return facts;
}

}  // namespace badmark
