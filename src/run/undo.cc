#include "run/undo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/errno_map.h"
#include "fileio/file_failure.h"
#include "fileio/probe.h"
#include "fileio/quoted_text.h"
#include "fileio/record_file.h"
#include "msgbase/records.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/journal.h"
#include "run/options.h"

namespace badmark {
namespace {

using nlohmann::ordered_json;

// A mark as its journal record gives it.
struct JournalMark {
  std::size_t line;  // of the journal, from 1: the mark's identity
  std::string base;  // as listed
  std::string host;
  std::string indexHost;
  std::int32_t index;
  std::int32_t record;
  std::int32_t message;
  std::string name;
  std::string fieldA;
  std::string fieldB;
  std::uint8_t statusBefore;
  std::uint8_t statusAfter;
  std::string entryBefore;
  std::string entryAfter;
};

std::optional<std::string> fromHex(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& hex = value.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

template <typename T>
std::optional<T> integer(const ordered_json& value, std::int64_t low,
                         std::int64_t high) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto n = value.get<std::int64_t>();
  if (n < low || n > high) return std::nullopt;
  return static_cast<T>(n);
}

// A record's field, or null; never throws, whatever the record holds.
const ordered_json& fieldOf(const ordered_json& r, const char* key) {
  static const ordered_json NONE;
  const auto it = r.find(key);
  return it == r.end() ? NONE : *it;
}

// The mark of a journal record, or nothing when a field is missing or
// malformed.
std::optional<JournalMark> markOf(const ordered_json& r, std::size_t line) {
  const auto field = [&r](const char* key) -> const ordered_json& {
    return fieldOf(r, key);
  };
  const auto base = fromHex(field("base_hex"));
  const auto host = fromHex(field("host_hex"));
  const auto indexHost = fromHex(field("index_host_hex"));
  const auto index = integer<std::int32_t>(field("index"), 1, INT32_MAX);
  const auto record = integer<std::int32_t>(field("record"), 2, INT32_MAX);
  const auto message =
      integer<std::int32_t>(field("message"), INT32_MIN, INT32_MAX);
  const auto name = fromHex(field("name_hex"));
  const auto fieldA = fromHex(field("field_a_hex"));
  const auto fieldB = fromHex(field("field_b_hex"));
  const auto statusBefore =
      integer<std::uint8_t>(field("status_before"), 0, 255);
  const auto statusAfter = integer<std::uint8_t>(field("status_after"), 0, 255);
  const auto entryBefore = fromHex(field("entry_before"));
  const auto entryAfter = fromHex(field("entry_after"));
  if (!base || !host || !indexHost || !index || !record || !message || !name ||
      !fieldA || !fieldB || !statusBefore || !statusAfter || !entryBefore ||
      !entryAfter || fieldA->size() != MessageHeaderRecord::NAME_FIELD_LENGTH ||
      fieldB->size() != MessageHeaderRecord::NAME_FIELD_LENGTH ||
      entryBefore->size() != IndexEntry::LENGTH ||
      entryAfter->size() != IndexEntry::LENGTH) {
    return std::nullopt;
  }
  return JournalMark{line,         *base,      *host,         *indexHost,
                     *index,       *record,    *message,      *name,
                     *fieldA,      *fieldB,    *statusBefore, *statusAfter,
                     *entryBefore, *entryAfter};
}

// The whole journal, read through the seam; a refusal ends the run.
std::string readJournal(const std::string& path) {
  Platform& platform = sys();
  const SysResult<int> opened = platform.open(path, Access::READ_ONLY, true);
  if (!opened.ok()) {
    raiseFileFailure(recordOpenNumber(opened.error, RecordOpenStep::REOPEN),
                     path, "open", openReason(opened.error),
                     SourceLocation::current());
  }
  std::string bytes;
  std::array<std::uint8_t, 65536> buffer{};
  for (;;) {
    const SysResult<std::size_t> got = platform.read(opened.value, buffer);
    if (!got.ok()) {
      platform.close(opened.value);
      raiseFileFailure(transferNumber(got.error), path, "read",
                       transferReason(got.error), SourceLocation::current());
    }
    if (got.value == 0) break;
    bytes.append(buffer.begin(), buffer.begin() + static_cast<long>(got.value));
  }
  platform.close(opened.value);
  return bytes;
}

struct JournalContents {
  std::vector<JournalMark> marks;  // in the journal's order
  std::set<std::size_t> undone;    // lines of marks already taken back
};

JournalContents parseJournal(const std::string& bytes,
                             DeferredLines& warnings) {
  JournalContents out;
  std::size_t line = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    ++line;
    const std::string text = bytes.substr(start, end - start);
    start = end + 1;
    const ordered_json r = ordered_json::parse(text, nullptr, false);
    // A line cut short is a record whose write never finished: its mark
    // was never made.
    if (r.is_discarded() || !r.is_object()) continue;
    const std::string source = "journal line " + std::to_string(line);
    if (fieldOf(r, "v") != JOURNAL_VERSION) {
      warnings.add(source, "a record of another version; left alone");
      continue;
    }
    const ordered_json& type = fieldOf(r, "type");
    if (type == "mark") {
      if (const auto mark = markOf(r, line)) {
        out.marks.push_back(*mark);
      } else {
        warnings.add(source, "a mark record with a field missing; left alone");
      }
    } else if (type == "undo") {
      if (const auto of =
              integer<std::size_t>(fieldOf(r, "mark_line"), 1, INT64_MAX)) {
        out.undone.insert(*of);
      }
    }
  }
  return out;
}

std::string bytesOf(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class Undo {
 public:
  Undo(const Options& options, Console& console, Journal& journal)
      : options_(options), console_(console), journal_(journal) {}

  void restoreBase(const std::vector<const JournalMark*>& newestFirst);
  bool incomplete() const { return leftAlone_ > 0; }
  // "summary: undo: marks M, restored R, left alone L, status S".
  std::string summaryLine(std::size_t marks, int status) const {
    return "badmark: summary: undo: marks " + std::to_string(marks) +
           ", restored " + std::to_string(restored_) + ", left alone " +
           std::to_string(leftAlone_) + ", status " + std::to_string(status);
  }

 private:
  void leave(const JournalMark& mark, const std::string& why);
  void recordUndo(const JournalMark& mark, bool found);

  const Options& options_;
  Console& console_;
  Journal& journal_;
  std::size_t restored_ = 0;
  std::size_t leftAlone_ = 0;
};

void Undo::leave(const JournalMark& mark, const std::string& why) {
  ++leftAlone_;
  runContext().results.add("journal line " + std::to_string(mark.line),
                           "message " + std::to_string(mark.message) + " of " +
                               escapedBytes(mark.base) + " (" +
                               escapedBytes(mark.host) + "), record " +
                               std::to_string(mark.record) + ": " + why +
                               "; left alone");
}

void Undo::recordUndo(const JournalMark& mark, bool found) {
  if (options_.dryRun) return;
  const SysResult<std::string> time = sys().utcTime();
  journal_.append({{"v", JOURNAL_VERSION},
                   {"type", "undo"},
                   {"time", time.ok() ? time.value : ""},
                   {"mark_line", mark.line},
                   {"host", hostText(mark.host)},
                   {"index", mark.index},
                   {"record", mark.record},
                   // false: the base already held the bytes before the mark
                   {"restored", found}});
}

void Undo::restoreBase(const std::vector<const JournalMark*>& newestFirst) {
  const JournalMark& first = *newestFirst.front();
  // A missing file must not be created by the open. One that is there but
  // refused (too many open files, no search permission) says why, so that
  // it does not read as a base gone.
  for (const std::string* path : {&first.host, &first.indexHost}) {
    if (const int refusal = probeRefusal(*path)) {
      const std::string why =
          isNameUnknown(refusal)
              ? " is not there"
              : " cannot be opened: " + sys().describeError(refusal);
      for (const JournalMark* mark : newestFirst) {
        leave(*mark, escapedBytes(*path) + why);
      }
      return;
    }
  }
  const RecordAccess access =
      options_.dryRun ? RecordAccess::READ_ONLY : RecordAccess::READ_WRITE;
  RecordFile messageFile;
  RecordFile indexFile;
  // A board's passing lock is waited out as a run waits it out.
  const LockWait wait = options_.lockWait();
  messageFile.open(first.host, MESSAGE_RECORD_LENGTH, access, wait);
  indexFile.open(first.indexHost, INDEX_RECORD_LENGTH, access, wait);

  for (const JournalMark* mark : newestFirst) {
    IndexEntry entry;
    indexFile.getRecord(mark->index, entry.bytes());
    MessageHeaderRecord record;
    messageFile.getRecord(mark->record, record.bytes());
    // A number that does not decode is text a pack left there, not the
    // end of the undo.
    if (record.messageNumberIfInRange() != mark->message ||
        record.nameFieldA() != mark->fieldA ||
        record.nameFieldB() != mark->fieldB) {
      leave(*mark, "the record holds another message now");
      continue;
    }
    const std::uint8_t status = record.statusFlag();
    const std::string held = bytesOf(entry.bytes());
    // A run or an undo stopped between its two writes leaves one of the
    // pair written: both halves are still this mark's own bytes.
    const bool statusOurs =
        status == mark->statusAfter || status == mark->statusBefore;
    const bool entryOurs =
        held == mark->entryAfter || held == mark->entryBefore;
    if (!statusOurs || !entryOurs) {
      leave(*mark, "the base no longer holds what the mark wrote");
      continue;
    }
    if (status == mark->statusBefore && held == mark->entryBefore) {
      // Never reached the base, or restored by an undo that stopped before
      // its record: nothing to write.
      recordUndo(*mark, false);
      continue;
    }
    ++restored_;
    {
      // As for a mark: a caught signal waits until the restore shown is on
      // disk.
      const FatalSignalsHeld hold(sys());
      console_.printText("restored:", Separator::NONE);
      console_.printText(mark->base, Separator::ZONE);
      console_.printNumber(mark->message, Separator::END_LINE);
      if (options_.dryRun) continue;
      record.setStatusFlag(mark->statusBefore);
      messageFile.putRecord(mark->record, record.bytes());
      std::copy(mark->entryBefore.begin(), mark->entryBefore.end(),
                entry.bytes().begin());
      indexFile.putRecord(mark->index, entry.bytes());
    }
    recordUndo(*mark, true);
  }
  messageFile.close();
  indexFile.close();
}

}  // namespace

void runUndo(const Options& options, Console& console) {
  RunContext& run = runContext();
  run.quiet = options.quiet;
  console.clearScreen();
  const std::string& path = *options.undo;
  run.diagnosis.nameFile(escapedBytes(path), "journal " + escapedBytes(path));
  const JournalContents contents =
      parseJournal(readJournal(path), run.deferredLines);

  // The marks still to take back, by base, each base's newest first; the
  // bases in the order of their newest mark.
  std::vector<std::pair<std::string, std::vector<const JournalMark*>>> bases;
  for (auto it = contents.marks.rbegin(); it != contents.marks.rend(); ++it) {
    if (contents.undone.count(it->line) != 0) continue;
    const std::string key = it->host + '\0' + it->indexHost;
    auto base = std::find_if(bases.begin(), bases.end(),
                             [&](const auto& b) { return b.first == key; });
    if (base == bases.end()) {
      bases.emplace_back(key, std::vector<const JournalMark*>{});
      base = bases.end() - 1;
    }
    base->second.push_back(&*it);
  }
  // With --name, a message also marked for a name not given keeps its mark.
  if (!options.undoNames.empty()) {
    const std::set<std::string> names(options.undoNames.begin(),
                                      options.undoNames.end());
    // A name mistyped (in lower case, say) would otherwise restore nothing
    // and say nothing.
    for (const std::string& name : names) {
      const bool named = std::any_of(
          contents.marks.begin(), contents.marks.end(),
          [&](const JournalMark& mark) { return mark.name == name; });
      if (!named) {
        run.deferredLines.add("", "--name " + displayQuoted(name) +
                                      " names no mark in the journal");
      }
    }
    for (auto& [key, marks] : bases) {
      std::set<std::pair<std::int32_t, std::int32_t>> kept;
      for (const JournalMark* mark : marks) {
        if (names.count(mark->name) == 0) {
          kept.insert({mark->index, mark->record});
        }
      }
      std::erase_if(marks, [&](const JournalMark* mark) {
        if (names.count(mark->name) == 0) return true;
        if (kept.count({mark->index, mark->record}) == 0) return false;
        run.results.add("journal line " + std::to_string(mark->line),
                        "message " + std::to_string(mark->message) + " of " +
                            escapedBytes(mark->base) +
                            " keeps its mark: it was also marked for a name "
                            "not given");
        return true;
      });
    }
  }

  Journal journal;
  if (!options.dryRun) {
    journal.open(path);
    journal.append(runRecord(options.arguments));
  }
  Undo undo(options, console, journal);
  if (options.summary) {
    std::size_t marks = 0;
    for (const auto& [key, list] : bases) marks += list.size();
    run.lastLine = [&undo, marks](int status) {
      return undo.summaryLine(marks, status);
    };
  }
  for (const auto& [key, marks] : bases) {
    if (!marks.empty()) undo.restoreBase(marks);
  }
  endRun(undo.incomplete() ? EXIT_UNDO_INCOMPLETE : EXIT_COMPLETE);
}

}  // namespace badmark
