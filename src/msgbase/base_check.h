#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/name_match.h"

namespace badmark {

class RecordFile;

// The NITS lines that would equal a comparison name if case and trailing
// blanks were ignored: "John Doe" and "JOHN DOE " both stand under
// "JOHN DOE". A line that is already in comparison form is not here; it
// matches as it stands.
class NearMissIndex {
 public:
  struct Listed {
    std::int32_t line;
    std::string_view text;
    bool pattern;
  };
  void add(std::string_view name, std::int32_t line);
  // The same for a pattern: a name it does not match stands under it when
  // the pattern, upper-cased and without trailing blanks, matches it.
  void addPattern(std::string_view pattern, std::int32_t line);
  // The lines standing under `comparisonName`: the names in line order,
  // then the patterns in line order.
  std::vector<Listed> linesFor(std::string_view comparisonName) const;

 private:
  struct Pattern {
    NamePattern listed;
    NamePattern key;
    std::int32_t line;
  };
  struct Line {
    NameTable::Ref key;
    std::int32_t line;
    NameTable::Ref text;
  };
  std::vector<Listed> nameLinesFor(std::string_view comparisonName) const;

  NameTable keys_;
  NameTable texts_;
  // Sorted by key, then line, as the lines arrive in line order and the
  // sort is stable; kept sorted lazily by nameLinesFor.
  mutable std::vector<Line> lines_;
  mutable bool sorted_ = true;
  NameTable patternTexts_;
  std::vector<Pattern> patterns_;
};

// The first few of a kind of finding, with how many there are.
struct Sample {
  static constexpr std::size_t KEPT = 5;
  std::uint64_t count = 0;
  std::vector<std::int64_t> first;
  void add(std::int64_t value) {
    ++count;
    if (first.size() < KEPT) first.push_back(value);
  }
};

// A number that does not fit a whole number: the run stops there with 6.
struct NumberFault {
  enum class Where { HEADER, INDEX_ENTRY, MESSAGE };
  Where where;
  // HEADER: the figure, 0 to 3 (High Msg, Lo Msg, Active Msg, Ttl Callrs).
  // INDEX_ENTRY: the entry. MESSAGE: the index entry naming the record.
  std::int64_t position;
  std::int32_t recordNumber;  // MESSAGE only
};

struct NameMarks {
  std::int32_t line;  // the first line listing the name
  std::string name;
  std::int32_t listings;
  std::uint64_t messages;
  bool pattern;
};

struct NearMiss {
  std::int32_t line;
  std::string listed;
  // The name field as stored, trailing blanks removed; empty with
  // `otherForms`, for the messages beyond the forms kept.
  std::string stored;
  bool otherForms;
  std::uint64_t messages;
  bool pattern;
};

enum class Problem {
  // Found by whoever holds the files, not by the walk: the facts beside it
  // read the message file as the index.
  INDEX_IS_MESSAGE_FILE,
  MESSAGE_FILE_CUT,
  INDEX_CUT,
  UNDECODABLE,
  HIGHEST_ABOVE_HIGH_MSG,
  UNREACHED,
  RECORD_ONE,
  PAST_END,
  BEYOND_REACH,
  DUPLICATES,
  KILLED_FLAG,
};

// What a check finds in one base, without writing a byte.
struct BaseFacts {
  std::uint64_t messageBytes = 0;
  std::uint64_t indexBytes = 0;
  // High Msg, Lo Msg, Active Msg, Ttl Callrs; none where not decodable.
  std::optional<std::int32_t> figures[4];
  std::uint64_t entries = 0;
  // Live entries name record 2 or above; record 1 is the header.
  std::uint64_t live = 0;
  std::uint64_t deleted = 0;
  std::uint64_t zero = 0;
  Sample recordOne;  // index entries
  Sample pastEnd;    // index entries
  // Index entries naming a record beyond the 4 GiB a record file
  // addresses, counted in pastEnd too: a run stops at the first with 63.
  Sample beyondReach;
  Sample duplicates;  // index entries naming a record named before
  // Message numbers of live messages flagged 226; one whose number is not
  // a whole number is counted and not listed.
  Sample killedFlag;
  std::optional<std::int32_t> highestLive;
  bool highMsgLive = false;
  Sample unreached;  // message numbers past the High Msg message
  std::uint64_t faultCount = 0;
  std::vector<NumberFault> faults;  // the first Sample::KEPT
  // What a run would do, up to where it stops: the same walk, so the same
  // marks. A message marked through two entries counts once.
  std::uint64_t messagesMarked = 0;
  std::uint64_t marks = 0;
  std::vector<NameMarks> names;      // by first line
  std::vector<NearMiss> nearMisses;  // by line
  std::vector<Problem> problems;
};

// Walks the whole index of a base as a run walks it, on past where a run
// stops, and gathers what a run meets there. Writes nothing; closes both
// files.
BaseFacts checkBase(RecordFile& messageFile, RecordFile& indexFile,
                    const NameIndex& names, const NearMissIndex& nearMisses);

}  // namespace badmark
