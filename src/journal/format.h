#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace badmark {

struct Mark;

// The version of the journal's records, in the "v" field of each. Records
// of version 1 (marks named by their line, no run ids) are still read.
inline constexpr int JOURNAL_VERSION = 2;
// What every journal begins with: the first bytes of its first record.
inline constexpr std::string_view JOURNAL_START = "{\"v\":";
// The longest line a journal reader takes; a mark's record, with three
// paths of the longest kind escaped, stays far below it.
inline constexpr std::size_t JOURNAL_LINE_LIMIT = 1 << 20;

// A mark as its record gives it. Texts are the bytes; numbers are checked
// against their ranges when read, not against one another.
struct MarkRecord {
  std::string run;       // the id of the run that made it
  std::int64_t seq = 0;  // its place among that run's marks, from 1
  std::string base;      // as listed in MSGBASES
  std::string host;      // absolute host path of the message file
  std::string indexHost;
  std::int64_t index = 0;
  std::int64_t record = 0;
  std::int64_t message = 0;
  std::string name;      // the NITS line that matched
  bool pattern = false;  // that line is a pattern (--patterns)
  std::string field;     // "A" or "B"
  std::string fieldA;
  std::string fieldB;
  std::int64_t statusBefore = 0;
  std::int64_t statusAfter = 0;
  std::string entryBefore;
  std::string entryAfter;
  // Each file's length as the mark found it, where the mark made the file
  // longer; -1 (and no key) where it did not.
  std::int64_t hostLengthBefore = -1;
  std::int64_t indexHostLengthBefore = -1;
  bool operator==(const MarkRecord&) const = default;
};

// The fields of `record` that give `mark`.
void setMarkFields(MarkRecord& record, const Mark& mark);

// A mark taken back, named by its run id and sequence number, with the
// mark's base, index position and record repeated for a check.
struct UndoRecord {
  std::string run;
  std::int64_t seq = 0;
  std::string base;
  std::int64_t index = 0;
  std::int64_t record = 0;
  bool restored = false;  // false: the base already held the bytes before
  bool operator==(const UndoRecord&) const = default;
};

// The lines of a mark's and an undo's record, without the LF: the bytes
// journalLine gives their objects below. `line`'s room is reused.
void markLine(const MarkRecord& mark, std::string& line);
// The text fields of the last line formed, as they were formed: a base's
// marks share their base, their files and mostly their names, so that
// most of a line is formed once.
struct FormedFields {
  struct Field {
    bool held = false;
    std::string value;
    std::string formed;
  };
  std::vector<Field> fields;
};
// The same bytes, forming only the text fields whose values changed.
void markLine(const MarkRecord& mark, std::string& line, FormedFields& memo);
std::string undoLine(const UndoRecord& undo, const std::string& time);
// The same bytes into `line`, forming only the text fields whose values
// changed: an undo's records share their run and their base.
void undoLine(const UndoRecord& undo, const std::string& time,
              std::string& line, FormedFields& memo);
// The line of a mark whose record is in the journal and which was not
// made (another program changed the base first): `mark` names it as an
// undo record does, without `restored`.
std::string notMadeLine(const UndoRecord& mark, const std::string& time);

// The records as JSON objects, keys in the order written.
nlohmann::ordered_json runJson(const std::string& id, const std::string& time,
                               const std::string& cwd,
                               std::span<const std::string> arguments);
// Written right after a line cut short, by the next run to open the
// journal: that line's record never took effect.
nlohmann::ordered_json cutJson(const std::string& time);
// A record as its line, without the LF; bytes that are not UTF-8 become
// U+FFFD.
std::string journalLine(const nlohmann::ordered_json& record);

// A journal line as read.
struct ReadRecord {
  enum class Kind {
    RUN,
    MARK,
    UNDO,
    NOT_MADE,  // a mark recorded and then not made
    CUT,
    OTHER_VERSION,  // a record of a version this program does not know
    MALFORMED,      // a record of a known version with a field amiss
    NOT_A_RECORD,
  };
  Kind kind = Kind::NOT_A_RECORD;
  int version = 0;
  MarkRecord mark;
  UndoRecord undo;  // of UNDO and NOT_MADE
  // Version 1 names the mark an undo took back by its journal line.
  std::int64_t markLine = 0;
  // For MALFORMED: the key at fault.
  std::string key;
  bool operator==(const ReadRecord&) const = default;
};
ReadRecord readRecord(std::string_view line);
// Reads lines one after another as readRecord does, a text field whose
// bytes are those it had in the last line taken as it was read then: a
// journal's marks mostly share their run, base, files and names.
class RecordReader {
 public:
  ReadRecord read(std::string_view line);

 private:
  FormedFields markFields_;
  FormedFields undoFields_;
};
// The same, every line read through the JSON library.
ReadRecord readRecordByLibrary(std::string_view line);
// A mark or undo record of this version read without the library, when
// the line is exactly as our writer forms it (most of an undo's time is
// its journal's lines); nothing for any other line, which readRecord
// gives the library. What it reads is what the library reads.
std::optional<ReadRecord> readFormedRecord(std::string_view line);
// A whole record of a kind this program reads.
bool isRecord(const ReadRecord& record);
// Whether `line` is JSON text that is right as far as it goes and only
// unfinished: what a torn append keeps of a record. A whole line with a
// byte changed is wrong before its end.
bool isUnfinishedJson(std::string_view line);
// Whether `line` is what a torn append keeps of a record: its start, or
// the whole of it short of its end, right up to where it stops, perhaps
// followed by the NULs of a tail the file system zeroed. Anything else (a
// byte changed in a whole line, or a value our writer could not have
// written) is not.
bool isCutShortLine(std::string_view line);

// Bytes as the text a CP437 screen shows, in UTF-8, and as hex; the forms
// in which the journal and the check's JSON give a name.
std::string cp437Text(std::string_view bytes);
std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexBytes(std::string_view bytes);
// `key` as its text (`cp437`, or the bytes as they are) and `key`_hex.
void putText(nlohmann::ordered_json& object, const std::string& key,
             std::string_view bytes, bool cp437);

}  // namespace badmark
