#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "errors/source_location.h"
#include "journal/format.h"
#include "msgbase/mark.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {

// A mark's identity: the id of its run and its place among the run's
// marks. A mark of version 1 has no run id and is named by its line.
struct MarkId {
  std::string run;
  std::int64_t seq = 0;
  auto operator<=>(const MarkId&) const = default;
};

// The texts a mark shares with the base's other marks.
struct MarkPlace {
  std::string base;  // as listed in MSGBASES
  std::string host;  // absolute host path of the message file
  std::string indexHost;
};
// The texts a mark shares with others of the same message header.
struct MarkFields {
  std::string field;  // "A" or "B"
  std::string fieldA;
  std::string fieldB;
  bool pattern = false;
};

// A mark as read, its texts held once per journal in JournalContents: a
// journal of many marks names few runs, bases, names and fields, and an
// undo holds every mark of it.
struct JournalMark {
  std::size_t line;      // of the journal, from 1, for the reports
  std::int64_t seq;      // of its id: the line for a mark of version 1
  std::uint32_t run;     // into JournalContents::runs
  std::uint32_t place;   // ::places
  std::uint32_t name;    // ::names
  std::uint32_t fields;  // ::fields
  std::int32_t index;
  std::int32_t record;
  std::int32_t message;
  IndexEntry entryBefore;
  IndexEntry entryAfter;
  std::uint8_t statusBefore;
  std::uint8_t statusAfter;
  bool versionOne : 1;
  bool grew : 1;            // its lengths before are in lengthsBefore
  bool undone : 1 = false;  // an undo record takes it back
  // A not_made record says it was never made (another program changed the
  // base between the record and the writes): an undo passes it over.
  bool notMade : 1 = false;
};

struct JournalDamage {
  std::size_t line;
  std::string what;
};

// The damaged lines reported one by one; a file of nothing but damage
// must not fill memory with reports.
inline constexpr std::size_t DAMAGE_REPORTED = 100;

struct JournalContents {
  // In the journal's order; grown a block at a time, never copied whole.
  std::deque<JournalMark> marks;
  std::vector<std::string> runs;
  std::vector<MarkPlace> places;
  std::vector<std::string> names;
  std::vector<MarkFields> fields;
  // Of the few marks that made a file longer, by line: the lengths of the
  // message file and the index as they found them, -1 for not longer.
  std::unordered_map<std::size_t, std::pair<std::int64_t, std::int64_t>>
      lengthsBefore;
  std::vector<JournalDamage> damage;  // the first DAMAGE_REPORTED
  std::size_t moreDamage = 0;         // damaged lines beyond those
  std::size_t lines = 0;    // less a last line cut short as a record is
  std::size_t records = 0;  // lines that are records of a known version
  // The first line began with a UTF-8 byte order mark, passed over.
  bool byteOrderMark = false;

  const MarkPlace& placeOf(const JournalMark& mark) const {
    return places[mark.place];
  }
  const std::string& nameOf(const JournalMark& mark) const {
    return names[mark.name];
  }
  MarkId idOf(const JournalMark& mark) const;
  // The mark's record as its line gave it.
  MarkRecord recordOf(const JournalMark& mark) const;
  // The bytes the mark found and left.
  Mark markOf(const JournalMark& mark) const;
  // The ids of the marks an undo record takes back, and of those never made.
  std::set<MarkId> undoneIds() const;
  std::set<MarkId> notMadeIds() const;
};

// Reads a journal line by line. A line that is not a record is a record
// cut short when it is the last and has no line end, or when a cut record
// follows it; such a line, record or not, never took effect. A cut record
// declares cut the line before that too, when neither is a record: the
// line end and cut record that follow a cut line are written at once, and
// a power cut can keep the line end alone. For that reason a line that
// begins as a record would is taken as cut too when the run record a run
// or an undo begins with follows it, or when it is the last. Any other line
// that is not a valid record is damage, and so is an undo or not_made record
// that names no mark of the journal or does not match the mark it names. A last
// line that is a valid record is one, line end or not.
class JournalParser {
 public:
  // The next line, without its LF; `ended` when it had one.
  void line(std::string_view text, bool ended);
  // The next line is longer than any record.
  void tooLong();
  JournalContents finish();

 private:
  struct Line {
    std::size_t number;
    std::string text;
    bool ended;
    bool tooLong;
    ReadRecord record;  // read once, kept while the line is held
  };
  struct Undo {
    std::size_t line;
    MarkId id;
    ReadRecord record;
  };
  static bool cutShort(const Line& line);
  void take(Line line);
  void process(Line& line, ReadRecord& record);
  // Takes `undo`'s mark back when it is known and matches, or reports why
  // not when the journal has been read to the `last`.
  bool settle(const Undo& undo, bool last);
  void damage(std::size_t line, std::string what);

  std::size_t count_ = 0;
  RecordReader records_;
  // The line last read, and the one before it while neither is a record.
  std::optional<Line> pending_;
  std::optional<Line> beforePending_;
  JournalContents out_;
  // A mark's id as its run's number and its sequence number: a journal
  // holds a few runs and many marks.
  struct IdKey {
    std::uint32_t run;
    std::int64_t seq;
    bool operator==(const IdKey&) const = default;
  };
  struct IdKeyHash {
    std::size_t operator()(const IdKey& key) const {
      return std::hash<std::int64_t>{}(key.seq) * 31 + key.run;
    }
  };
  IdKey keyOf(std::string_view run, std::int64_t seq);
  // The mark with `key`, an index into the marks, or nothing.
  std::optional<std::size_t> markWith(const IdKey& key) const;
  void addMark(const IdKey& key, std::size_t at);
  void keep(std::size_t line, const IdKey& key, int version,
            const MarkRecord& record);
  std::uint32_t placeOf(const MarkRecord& record);
  std::uint32_t fieldsOf(const MarkRecord& record);
  std::uint32_t nameOf(const std::string& name);
  std::map<std::string, std::uint32_t, std::less<>> runs_;
  // A run numbers its marks 1, 2, 3...: they are found by their place in
  // a table of their run, any far from the run's others in a map.
  struct RunTable {
    std::vector<std::uint32_t> places;  // by sequence number, from 1
    std::uint64_t held = 0;             // the places that hold a mark
  };
  std::vector<RunTable> inOrder_;  // by run number
  std::unordered_map<IdKey, std::size_t, IdKeyHash> outOfOrder_;
  // The texts held once, each by a key of its parts, and the last found:
  // a journal's marks come a base at a time.
  std::unordered_map<std::string, std::uint32_t> places_;
  std::unordered_map<std::string, std::uint32_t> fields_;
  std::unordered_map<std::string, std::uint32_t> names_;
  std::string key_;
  std::optional<std::uint32_t> lastPlace_;
  std::optional<std::uint32_t> lastFields_;
  std::optional<std::uint32_t> lastName_;
  std::vector<Undo> undos_;
};

// The journal at `path` read as a stream, with which file it is; a
// journal that is not a regular file is refused with 75.
JournalContents readJournal(const std::string& path, FileStatus& identity,
                            SourceLocation where = SourceLocation::current());

}  // namespace badmark
