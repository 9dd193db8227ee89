#include "journal/reader.h"

#include <algorithm>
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
  // The text is wanted later only of a line that is no valid record.
  ReadRecord record = readRecord(text);
  std::string kept = isRecord(record) ? "" : std::string(text);
  take({++count_, std::move(kept), ended, false, std::move(record)});
}

void JournalParser::tooLong() { take({++count_, "", true, true, {}}); }

void JournalParser::take(Line next) {
  // A line is judged once the next is known: a cut record declares the
  // line before it cut.
  if (next.record.kind == ReadRecord::Kind::CUT) {
    ++out_.records;
    pending_.reset();
    beforePending_.reset();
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
  // What a torn append keeps of a record: its start, or the whole of it
  // short of its end, right up to where it stops. Anything else (a byte
  // changed in a whole line among them) is damage, wherever it stands.
  const std::string_view text = line.text;
  return line.record.kind == ReadRecord::Kind::NOT_A_RECORD && !text.empty() &&
         (text.starts_with(JOURNAL_START) || JOURNAL_START.starts_with(text)) &&
         isUnfinishedJson(text);
}

JournalParser::IdKey JournalParser::keyOf(const MarkId& id) {
  const auto next = static_cast<std::uint32_t>(runs_.size());
  return {runs_.try_emplace(id.run, next).first->second, id.seq};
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
      MarkId id = record.version == 1
                      ? MarkId{"", static_cast<std::int64_t>(line.number)}
                      : MarkId{record.mark.run, record.mark.seq};
      const auto [at, added] = byId_.try_emplace(keyOf(id), out_.marks.size());
      if (!added) {
        damage("a mark that repeats the mark of line " +
               std::to_string(out_.marks[at->second].line));
        return;
      }
      out_.marks.push_back(
          {line.number, std::move(id), std::move(record.mark)});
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
  const auto found = byId_.find(keyOf(undo.id));
  if (found == byId_.end()) {
    if (last) {
      damage(undo.line,
             std::string(kind) + " of a mark that is not in the journal");
    }
    return false;
  }
  JournalMark& mark = out_.marks[found->second];
  const UndoRecord& r = undo.record.undo;
  if (r.index != mark.record.index || r.record != mark.record.record ||
      (undo.record.version >= 2 && r.base != mark.record.base)) {
    if (last) {
      damage(undo.line, std::string(kind) +
                            " that does not match the mark of line " +
                            std::to_string(mark.line));
    }
    return false;
  }
  (notMade ? out_.notMade : out_.undone).insert(undo.id);
  // What an undo reads of a mark settled: where it was made, its name, and
  // the bytes before it, which are the message as its run found it.
  for (std::string* text :
       {&mark.record.run, &mark.record.fieldA, &mark.record.fieldB,
        &mark.record.field, &mark.record.entryAfter}) {
    std::string().swap(*text);
  }
  return true;
}

JournalContents JournalParser::finish() {
  // The last line without its end is a record whose write never finished,
  // unless it is a whole record that lost only its line end.
  out_.lines = count_;
  // The same holds of a last line that kept its line end alone.
  if (pending_ && pending_->ended && cutShort(*pending_)) {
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
  if (pending_) {
    if (pending_->ended || isRecord(pending_->record)) {
      process(*pending_, pending_->record);
    } else if (std::string_view(pending_->text).starts_with(JOURNAL_START) ||
               JOURNAL_START.starts_with(pending_->text)) {
      // A record cut short, the first perhaps: a journal with nothing
      // more is still one.
      --out_.lines;
    }
  }
  pending_.reset();
  for (const Undo& undo : undos_) settle(undo, true);
  std::sort(out_.damage.begin(), out_.damage.end(),
            [](const JournalDamage& a, const JournalDamage& b) {
              return a.line < b.line;
            });
  return std::move(out_);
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
