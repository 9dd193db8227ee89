#include "msgbase/base_check.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "fileio/ascii_case.h"
#include "fileio/record_file.h"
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
      NamePattern(key).matchesEverything()) {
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

// With 128-byte records the highest record a position can reach: a run
// cannot read one beyond it, so such an entry counts as past the end. It
// also bounds the map of records seen, at 2^25 bits (4 MiB).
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
  Tallies(const NameIndex& names, const NearMissIndex& nearMisses)
      : names_(names), nearMisses_(nearMisses) {}

  // One message the walk reaches, with its fields' comparison names.
  void message(const MessageHeaderRecord& record, const std::string& nameA,
               const std::string& nameB, BaseFacts& facts) {
    names_.matching(nameA, matchesA_);
    names_.matching(nameB, matchesB_);
    // Listings are counted from 1 up, never below.
    for (const auto* matches : {&matchesA_, &matchesB_}) {
      for (const NameMatch& m : *matches) {
        facts.marks += static_cast<std::uint64_t>(m.listings);
      }
    }
    if (!matchesA_.empty() || !matchesB_.empty()) ++facts.messagesMarked;
    for (const NameMatch& m : matchesA_) count(m);
    for (const NameMatch& m : matchesB_) {
      if (std::ranges::find(matchesA_, m.firstLine, &NameMatch::firstLine) ==
          matchesA_.end()) {
        count(m);
      }
    }
    nearMiss(nameA, withoutTrailingBlanks(record.nameFieldA()));
    // The same name in both fields stands under the same lines.
    if (nameB != nameA) {
      nearMiss(nameB, withoutTrailingBlanks(record.nameFieldB()));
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

  const NameIndex& names_;
  const NearMissIndex& nearMisses_;
  // What the fields of the message in hand match, reused.
  std::vector<NameMatch> matchesA_;
  std::vector<NameMatch> matchesB_;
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
  problem(facts.duplicates.count > 0, Problem::DUPLICATES);
  problem(facts.killedFlag.count > 0, Problem::KILLED_FLAG);
}

}  // namespace

BaseFacts checkBase(RecordFile& messageFile, RecordFile& indexFile,
                    const NameIndex& names, const NearMissIndex& nearMisses) {
  BaseFacts facts;
  facts.messageBytes = messageFile.sizeInBytes();
  facts.indexBytes = indexFile.sizeInBytes();
  facts.entries = indexFile.sizeInRecords();
  const std::uint64_t lastRecord =
      std::min(messageFile.sizeInRecords(), LAST_ADDRESSABLE);

  BaseHeaderRecord header;
  messageFile.getRecord(1, header.bytes());
  const auto figures = header.figuresIfInRange();
  // A run decodes the figures first and stops at the first that fails.
  bool walking = true;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    facts.figures[i] = figures[i];
    if (!figures[i]) {
      fault(facts,
            {NumberFault::Where::HEADER, static_cast<std::int64_t>(i), 0});
      walking = false;
    }
  }
  const std::optional<std::int32_t> highMsg = figures[0];

  Tallies tallies(names, nearMisses);
  // One bit per record that an entry names, for the duplicates.
  std::vector<bool> seen(static_cast<std::size_t>(lastRecord) + 1);
  // A record past the end reads as zeros, so it needs no read.
  const MessageHeaderRecord zeros;
  MessageHeaderRecord read;
  std::string nameA;
  std::string nameB;
  // Set once the walk has examined the message numbered High Msg; a run
  // reaches nothing after it.
  bool pastHighMsg = false;
  for (std::uint64_t k = 1; k <= facts.entries; ++k) {
    IndexEntry entry;
    indexFile.getRecord(static_cast<std::int32_t>(k), entry.bytes());
    const std::optional<std::int32_t> r = entry.recordNumberIfInRange();
    if (!r) {
      fault(facts,
            {NumberFault::Where::INDEX_ENTRY, static_cast<std::int64_t>(k), 0});
      walking = false;
      continue;
    }
    if (*r == 0) {
      ++facts.zero;
      continue;
    }
    if (*r < 0) {
      ++facts.deleted;
      continue;
    }
    if (*r == 1) {
      facts.recordOne.add(static_cast<std::int64_t>(k));
      continue;
    }
    ++facts.live;
    const auto record = static_cast<std::uint64_t>(*r);
    const MessageHeaderRecord* message = &zeros;
    if (record > lastRecord) {
      facts.pastEnd.add(static_cast<std::int64_t>(k));
    } else if (seen[record]) {
      // Its message was examined at its first entry: a run would meet the
      // same number and names again, and no new end of the walk.
      facts.duplicates.add(static_cast<std::int64_t>(k));
      continue;
    } else {
      seen[record] = true;
      messageFile.getRecord(*r, read.bytes());
      message = &read;
    }

    const std::optional<std::int32_t> m = message->messageNumberIfInRange();
    if (message->statusFlag() == KILLED_FLAG)
      facts.killedFlag.add(m.value_or(0));
    if (!m) {
      fault(facts,
            {NumberFault::Where::MESSAGE, static_cast<std::int64_t>(k), *r});
      walking = false;
      if (pastHighMsg) ++facts.unreached.count;
      continue;
    }
    if (!facts.highestLive || *m > *facts.highestLive) facts.highestLive = *m;
    if (highMsg && *m == *highMsg) facts.highMsgLive = true;
    if (pastHighMsg) {
      facts.unreached.add(*m);
      continue;
    }
    if (walking) {
      formComparisonName(message->nameFieldA(), nameA);
      formComparisonName(message->nameFieldB(), nameB);
      tallies.message(*message, nameA, nameB, facts);
    }
    if (highMsg && *m == *highMsg) pastHighMsg = true;
  }
  messageFile.close();
  indexFile.close();
  tallies.finish(facts);
  judge(facts);
  return facts;
}

}  // namespace badmark
