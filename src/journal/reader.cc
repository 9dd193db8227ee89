#include "journal/reader.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "fileio/durable_line_file.h"

namespace badmark {

void JournalParser::line(std::string_view text, bool ended) {
  // An editor's mark of UTF-8 before the first record.
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (count_ == 0 && text.starts_with(BYTE_ORDER_MARK)) {
    text.remove_prefix(BYTE_ORDER_MARK.size());
    out_.byteOrderMark = true;
  }
  // The JSON library reads a line only up to a NUL: one followed by more
  // than NULs (a zeroed tail) would hide what stands after it.
  const std::size_t nul = text.find('\0');
  const bool hidden =
      nul != std::string_view::npos &&
      text.find_first_not_of('\0', nul) != std::string_view::npos;
  // The text is wanted later only of a line that is no valid record.
  ReadRecord record = hidden ? ReadRecord{} : records_.read(text);
  std::string kept = isRecord(record) ? "" : std::string(text);
  take({++count_, std::move(kept), ended, false, std::move(record)});
}

void JournalParser::tooLong() { take({++count_, "", true, true, {}}); }

void JournalParser::take(Line next) {
  // A line is judged once the next is known: a cut record declares the
  // line before it cut.
  if (next.record.kind == ReadRecord::Kind::CUT) {
    ++out_.records;
    // Only what a torn append leaves: any other broken line stays damage,
    // however an earlier writer sealed it.
    ReadRecord none;
    if (beforePending_ && !cutShort(*beforePending_)) {
      process(*beforePending_, none);
    }
    beforePending_.reset();
    if (pending_ && !isRecord(pending_->record) && !cutShort(*pending_)) {
      process(*pending_, pending_->record);
    }
    pending_.reset();
    return;
  }
  // So does a run record, the first a run or an undo appends: the line end
  // written before a cut record may be all that reached the disk.
  if (next.record.kind == ReadRecord::Kind::RUN && pending_ &&
      cutShort(*pending_)) {
    pending_.reset();
    if (beforePending_ && cutShort(*beforePending_)) beforePending_.reset();
  }
  ReadRecord none;
  if (beforePending_) process(*beforePending_, none);
  beforePending_.reset();
  if (pending_) {
    if (pending_->record.kind == ReadRecord::Kind::NOT_A_RECORD &&
        next.record.kind == ReadRecord::Kind::NOT_A_RECORD) {
      beforePending_ = std::move(pending_);
    } else {
      process(*pending_, pending_->record);
    }
  }
  pending_ = std::move(next);
}

bool JournalParser::cutShort(const Line& line) {
  // Anything else is damage, wherever it stands.
  return line.record.kind == ReadRecord::Kind::NOT_A_RECORD &&
         isCutShortLine(line.text);
}

JournalParser::IdKey JournalParser::keyOf(std::string_view run,
                                          std::int64_t seq) {
  if (const auto found = runs_.find(run); found != runs_.end()) {
    return {found->second, seq};
  }
  const auto next = static_cast<std::uint32_t>(runs_.size());
  runs_.emplace(run, next);
  out_.runs.emplace_back(run);
  inOrder_.emplace_back();
  return {next, seq};
}

namespace {

// No mark in a run's table at that place.
constexpr std::uint32_t NO_MARK = UINT32_MAX;
// How far past its last a run's table takes a mark: a few numbers a run
// skipped cost a few places, a crafted number far off a place in the map.
// The table also stays at most about twice the marks it holds, so that
// numbers a crafted journal spaces out cost no more than the map.
constexpr std::uint64_t TABLE_REACH = 64;

}  // namespace

std::optional<std::size_t> JournalParser::markWith(const IdKey& key) const {
  const std::vector<std::uint32_t>& run = inOrder_[key.run].places;
  if (key.seq >= 1 && static_cast<std::uint64_t>(key.seq) <= run.size()) {
    const std::uint32_t at = run[static_cast<std::size_t>(key.seq - 1)];
    if (at != NO_MARK) return at;
  }
  // A place the table has grown over since may stand here too.
  const auto found = outOfOrder_.find(key);
  if (found == outOfOrder_.end()) return std::nullopt;
  return found->second;
}

void JournalParser::addMark(const IdKey& key, std::size_t at) {
  RunTable& run = inOrder_[key.run];
  const auto seq = static_cast<std::uint64_t>(key.seq);
  if (key.seq >= 1 && at < NO_MARK &&
      (seq <= run.places.size() || (seq <= run.places.size() + TABLE_REACH &&
                                    seq <= 2 * run.held + TABLE_REACH))) {
    const auto place = static_cast<std::size_t>(seq - 1);
    if (place >= run.places.size()) run.places.resize(place + 1, NO_MARK);
    run.places[place] = static_cast<std::uint32_t>(at);
    ++run.held;
  } else {
    outOfOrder_.emplace(key, at);
  }
}

namespace {

// The parts as one key, each after its length, so that no two lists of
// parts give one key.
void partsKey(std::string& key, std::initializer_list<std::string_view> parts) {
  key.clear();
  for (const std::string_view part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
}

// The id of the value `key` stands for, the next when it is new.
std::uint32_t idOf(std::unordered_map<std::string, std::uint32_t>& ids,
                   const std::string& key, std::size_t next, bool& added) {
  const auto [at, isNew] =
      ids.try_emplace(key, static_cast<std::uint32_t>(next));
  added = isNew;
  return at->second;
}

}  // namespace

std::uint32_t JournalParser::placeOf(const MarkRecord& r) {
  if (lastPlace_) {
    const MarkPlace& last = out_.places[*lastPlace_];
    if (last.base == r.base && last.host == r.host &&
        last.indexHost == r.indexHost) {
      return *lastPlace_;
    }
  }
  partsKey(key_, {r.base, r.host, r.indexHost});
  bool added = false;
  lastPlace_ = idOf(places_, key_, out_.places.size(), added);
  if (added) out_.places.push_back({r.base, r.host, r.indexHost});
  return *lastPlace_;
}

std::uint32_t JournalParser::fieldsOf(const MarkRecord& r) {
  if (lastFields_) {
    const MarkFields& last = out_.fields[*lastFields_];
    if (last.fieldA == r.fieldA && last.fieldB == r.fieldB &&
        last.field == r.field && last.pattern == r.pattern) {
      return *lastFields_;
    }
  }
  partsKey(key_, {r.field, r.fieldA, r.fieldB, r.pattern ? "1" : "0"});
  bool added = false;
  lastFields_ = idOf(fields_, key_, out_.fields.size(), added);
  if (added) out_.fields.push_back({r.field, r.fieldA, r.fieldB, r.pattern});
  return *lastFields_;
}

std::uint32_t JournalParser::nameOf(const std::string& name) {
  if (lastName_ && out_.names[*lastName_] == name) return *lastName_;
  bool added = false;
  lastName_ = idOf(names_, name, out_.names.size(), added);
  if (added) out_.names.push_back(name);
  return *lastName_;
}

void JournalParser::keep(std::size_t line, const IdKey& key, int version,
                         const MarkRecord& r) {
  const auto entry = [](const std::string& bytes) {
    // The reader has checked the length.
    IndexEntry out;
    std::copy_n(bytes.begin(), std::min(bytes.size(), IndexEntry::LENGTH),
                out.bytes().begin());
    return out;
  };
  const bool grew = r.hostLengthBefore >= 0 || r.indexHostLengthBefore >= 0;
  out_.marks.push_back(
      {line, key.seq, key.run, placeOf(r), nameOf(r.name), fieldsOf(r),
       static_cast<std::int32_t>(r.index), static_cast<std::int32_t>(r.record),
       static_cast<std::int32_t>(r.message), entry(r.entryBefore),
       entry(r.entryAfter), static_cast<std::uint8_t>(r.statusBefore),
       static_cast<std::uint8_t>(r.statusAfter), version == 1, grew});
  if (grew) {
    out_.lengthsBefore.emplace(
        line, std::pair(r.hostLengthBefore, r.indexHostLengthBefore));
  }
}

void JournalParser::damage(std::size_t line, std::string what) {
  if (out_.damage.size() < DAMAGE_REPORTED) {
    out_.damage.push_back({line, std::move(what)});
  } else {
    ++out_.moreDamage;
  }
}

void JournalParser::process(Line& line, ReadRecord& record) {
  const auto damage = [&](std::string what) {
    this->damage(line.number, std::move(what));
  };
  if (line.tooLong) {
    damage("a line longer than any journal record");
    return;
  }
  if (record.kind != ReadRecord::Kind::NOT_A_RECORD &&
      record.kind != ReadRecord::Kind::OTHER_VERSION) {
    ++out_.records;
  }
  switch (record.kind) {
    case ReadRecord::Kind::NOT_A_RECORD:
      damage("not a journal record");
      return;
    case ReadRecord::Kind::OTHER_VERSION:
      damage("a record of another version");
      return;
    case ReadRecord::Kind::MALFORMED:
      damage("a record whose \"" + record.key + "\" is missing or malformed");
      return;
    case ReadRecord::Kind::RUN:
    case ReadRecord::Kind::CUT:
      return;
    case ReadRecord::Kind::MARK: {
      const IdKey key = record.version == 1
                            ? keyOf("", static_cast<std::int64_t>(line.number))
                            : keyOf(record.mark.run, record.mark.seq);
      if (const auto earlier = markWith(key)) {
        damage("a mark that repeats the mark of line " +
               std::to_string(out_.marks[*earlier].line));
        return;
      }
      addMark(key, out_.marks.size());
      keep(line.number, key, record.version, record.mark);
      return;
    }
    case ReadRecord::Kind::UNDO:
    case ReadRecord::Kind::NOT_MADE: {
      Undo undo{line.number,
                record.version == 1 ? MarkId{"", record.markLine}
                                    : MarkId{record.undo.run, record.undo.seq},
                std::move(record)};
      // Most undo records follow the mark they take back: settled now, so
      // that the mark's texts go while the journal is read. The rest, and
      // their faults, are judged once the whole journal is known.
      if (!settle(undo, false)) undos_.push_back(std::move(undo));
      return;
    }
  }
}

bool JournalParser::settle(const Undo& undo, bool last) {
  const bool notMade = undo.record.kind == ReadRecord::Kind::NOT_MADE;
  const char* const kind = notMade ? "a not_made record" : "an undo record";
  const auto found = markWith(keyOf(undo.id.run, undo.id.seq));
  if (!found) {
    if (last) {
      damage(undo.line,
             std::string(kind) + " of a mark that is not in the journal");
    }
    return false;
  }
  JournalMark& mark = out_.marks[*found];
  const UndoRecord& r = undo.record.undo;
  if (r.index != mark.index || r.record != mark.record ||
      (undo.record.version >= 2 && r.base != out_.placeOf(mark).base)) {
    if (last) {
      damage(undo.line, std::string(kind) +
                            " that does not match the mark of line " +
                            std::to_string(mark.line));
    }
    return false;
  }
  if (notMade) {
    mark.notMade = true;
  } else {
    mark.undone = true;
  }
  return true;
}

JournalContents JournalParser::finish() {
  out_.lines = count_;
  // A last line that is what a torn append keeps, with its line end or
  // without, never took effect; nor did a cut line before it whose cut
  // record was that append. Any other last line is read as it stands: a
  // whole record is one, line end or not, and anything else is damage.
  if (pending_ && cutShort(*pending_)) {
    // Not counted, so that a journal of nothing more is still one.
    --out_.lines;
    pending_.reset();
    if (beforePending_ && cutShort(*beforePending_)) {
      --out_.lines;
      beforePending_.reset();
    }
  }
  ReadRecord none;
  if (beforePending_) process(*beforePending_, none);
  beforePending_.reset();
  if (pending_) process(*pending_, pending_->record);
  pending_.reset();
  for (const Undo& undo : undos_) settle(undo, true);
  std::sort(out_.damage.begin(), out_.damage.end(),
            [](const JournalDamage& a, const JournalDamage& b) {
              return a.line < b.line;
            });
  return std::move(out_);
}

MarkId JournalContents::idOf(const JournalMark& mark) const {
  return {runs[mark.run], mark.seq};
}

MarkRecord JournalContents::recordOf(const JournalMark& mark) const {
  const auto bytes = [](const IndexEntry& entry) {
    return std::string(entry.bytes().begin(), entry.bytes().end());
  };
  const MarkPlace& place = placeOf(mark);
  const MarkFields& f = fields[mark.fields];
  MarkRecord r;
  if (!mark.versionOne) {
    r.run = runs[mark.run];
    r.seq = mark.seq;
  }
  r.base = place.base;
  r.host = place.host;
  r.indexHost = place.indexHost;
  r.index = mark.index;
  r.record = mark.record;
  r.message = mark.message;
  r.name = nameOf(mark);
  r.pattern = f.pattern;
  r.field = f.field;
  r.fieldA = f.fieldA;
  r.fieldB = f.fieldB;
  r.statusBefore = mark.statusBefore;
  r.statusAfter = mark.statusAfter;
  r.entryBefore = bytes(mark.entryBefore);
  r.entryAfter = bytes(mark.entryAfter);
  if (mark.grew) {
    std::tie(r.hostLengthBefore, r.indexHostLengthBefore) =
        lengthsBefore.at(mark.line);
  }
  return r;
}

Mark JournalContents::markOf(const JournalMark& mark) const {
  const auto copy = [](std::string_view from, Mark::NameField& to) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
  };
  const MarkFields& f = fields[mark.fields];
  Mark out;
  out.indexPosition = mark.index;
  out.recordNumber = mark.record;
  out.messageNumber = mark.message;
  copy(f.fieldA, out.fieldA);
  copy(f.fieldB, out.fieldB);
  out.statusBefore = mark.statusBefore;
  out.entryBefore = mark.entryBefore;
  out.statusAfter = mark.statusAfter;
  out.entryAfter = mark.entryAfter;
  if (mark.grew) {
    const auto [message, index] = lengthsBefore.at(mark.line);
    const auto length = [](std::int64_t bytes) {
      return bytes < 0 ? std::nullopt
                       : std::optional(static_cast<std::uint64_t>(bytes));
    };
    out.messageBytesBefore = length(message);
    out.indexBytesBefore = length(index);
  }
  return out;
}

std::set<MarkId> JournalContents::undoneIds() const {
  std::set<MarkId> ids;
  for (const JournalMark& mark : marks) {
    if (mark.undone) ids.insert(idOf(mark));
  }
  return ids;
}

std::set<MarkId> JournalContents::notMadeIds() const {
  std::set<MarkId> ids;
  for (const JournalMark& mark : marks) {
    if (mark.notMade) ids.insert(idOf(mark));
  }
  return ids;
}

JournalContents readJournal(const std::string& path, FileStatus& identity,
                            SourceLocation where) {
  LineFileReader reader;
  reader.open(path, "journal", JOURNAL_LINE_LIMIT, where);
  identity = reader.identity();
  JournalParser parser;
  std::string text;
  for (;;) {
    const LineFileReader::Line got = reader.next(text, where);
    if (got == LineFileReader::Line::END) break;
    if (got == LineFileReader::Line::TOO_LONG) {
      parser.tooLong();
    } else {
      parser.line(text, got == LineFileReader::Line::WHOLE);
    }
  }
  reader.close(where);
  return parser.finish();
}

}  // namespace badmark
