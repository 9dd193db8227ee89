#include "journal/undo.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/errno_map.h"
#include "fileio/file_failure.h"
#include "fileio/listed_files.h"
#include "fileio/quoted_text.h"
#include "fileio/record_file.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/writer.h"
#include "msgbase/mark.h"
#include "msgbase/mark_restore.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// Restores made before their base files are synced, and then their undo
// records before the journal is: a few milliseconds of syncs a batch on a
// disk, whatever its size, and room for the batch's records.
constexpr std::size_t BATCH = 4096;

class Undo {
 public:
  Undo(const UndoRequest& request, UndoFigures& figures)
      : request_(request), figures_(figures) {}

  void run(const std::string& path);

 private:
  using Marks = std::vector<const JournalMark*>;

  // The message a mark is about, for the lines that report it.
  std::string messageOf(const JournalMark& mark) const;
  // The marks still to take back, newest first, less those whose message
  // keeps its mark under --name.
  Marks marksToTakeBack();
  // The first marks of each message that its runs' later marks of it
  // were made on; wanted: the marks to take back.
  void findOrigins(const Marks& wanted);
  // `marks` by the base each was made in, each base's newest first, the
  // bases in the order of their newest mark; the rest are left alone. A
  // base is its files, under whichever of its listings a mark names.
  // `marks` are moved or let go.
  std::vector<std::pair<const ListedBase*, Marks>> byBase(Marks& marks);
  void leave(const JournalMark& mark, const std::string& why);
  // A mark not wholly taken back, counted as left alone, said as `what`.
  void report(const JournalMark& mark, const std::string& what);
  // The base that `mark` was made in, as the first listing of its files,
  // or nothing with the reason; found once for the journal's names.
  const ListedBase* baseOf(const JournalMark& mark, std::string& why);
  const ListedBase* findBase(const JournalMark& mark, std::string& why) const;
  // The message as `mark`'s run found it: the status before its first mark
  // of the record, the entry before its first mark through that entry.
  Mark originOf(const JournalMark& mark) const;
  void restoreBase(const ListedBase& base, const Marks& newestFirst);
  // Opens the base's two files as a run would; why not, or empty.
  std::string openBase(const ListedBase& base, RecordFile& messageFile,
                       RecordFile& indexFile) const;
  // Whether the mark was restored (true) or found undone (false), either
  // of which settles it with an undo record; nothing when left alone.
  // `writes` counts the marks whose restore wrote to the base.
  std::optional<bool> restoreOne(const JournalMark& mark,
                                 RecordFile& messageFile, RecordFile& indexFile,
                                 BaseLengths& lengths,
                                 UnwrittenRestores& unwritten,
                                 std::vector<bool>& shown, std::size_t& writes);
  // Of a base's marks, the records and the entries that more than one of
  // them names: what a dry run's restores leave is read again only there.
  struct Shared {
    std::unordered_set<std::int32_t> records;
    std::unordered_set<std::int32_t> entries;
  };
  static Shared sharedBytes(const Marks& marks);
  // The batch's records share the time they are written.
  void queueUndo(const JournalMark& mark, bool restored,
                 const std::string& time);

  const UndoRequest& request_;
  UndoFigures& figures_;
  JournalContents contents_;
  RunFiles files_;
  Journal journal_;
  // Of a mark that its run made on a message it had marked before: its
  // run's first mark of the message through the same entry and its first
  // of the record, whose bytes before are the message as the run found it.
  // Any other mark is its own first.
  struct Origin {
    const JournalMark* throughEntry;
    const JournalMark* ofRecord;
  };
  std::unordered_map<const JournalMark*, Origin> origins_;
  // The base each of the journal's places leads to, or why none, once
  // found.
  std::vector<std::optional<std::pair<const ListedBase*, std::string>>> bases_;
  // Whether each mark settled in the batch was restored.
  std::vector<std::pair<const JournalMark*, bool>> settled_;
  // Each undo record's line, formed from the last one's texts.
  std::string undoLine_;
  FormedFields undoFields_;
};

std::string Undo::messageOf(const JournalMark& mark) const {
  return "message " + std::to_string(mark.message) + " of " +
         escapedBytes(contents_.placeOf(mark).base);
}

void Undo::leave(const JournalMark& mark, const std::string& why) {
  report(mark, why + "; left alone");
}

void Undo::report(const JournalMark& mark, const std::string& what) {
  ++figures_.leftAlone;
  runContext().results.add(
      "journal line " + std::to_string(mark.line),
      messageOf(mark) + " (" + escapedBytes(contents_.placeOf(mark).host) +
          "), record " + std::to_string(mark.record) + ": " + what);
}

const ListedBase* Undo::baseOf(const JournalMark& mark, std::string& why) {
  auto& at = bases_[mark.place];
  if (!at) {
    at.emplace();
    const ListedBase* base = findBase(mark, at->second);
    // Listed twice (by two names of its files), a base is still one.
    if (base) {
      for (const ListedBase& other : files_.listed) {
        if (other.messageFile &&
            sameFile(other.messageFile->status, base->messageFile->status)) {
          base = &other;
          break;
        }
      }
    }
    at->first = base;
  }
  why = at->second;
  return at->first;
}

Mark Undo::originOf(const JournalMark& mark) const {
  const auto found = origins_.find(&mark);
  if (found == origins_.end()) return contents_.markOf(mark);
  Mark origin = contents_.markOf(*found->second.throughEntry);
  origin.statusBefore = found->second.ofRecord->statusBefore;
  return origin;
}

void Undo::findOrigins(const Marks& wanted) {
  // Only the runs with a mark to take back are asked how they found a
  // message: a journal of many runs undone holds mostly marks of others.
  std::vector<bool> runs(contents_.runs.size());
  for (const JournalMark* mark : wanted) runs[mark->run] = true;
  std::vector<const JournalMark*> made;
  made.reserve(static_cast<std::size_t>(
      std::count_if(contents_.marks.begin(), contents_.marks.end(),
                    [&](const JournalMark& mark) {
                      return runs[mark.run] && !mark.notMade;
                    })));
  for (const JournalMark& mark : contents_.marks) {
    // A mark never made did not find the message as the run's first mark.
    if (!runs[mark.run] || mark.notMade) continue;
    std::string why;
    if (baseOf(mark, why)) made.push_back(&mark);
  }
  // Each run's marks of each record of each base together, by entry, each
  // entry's in journal order.
  const auto key = [&](const JournalMark* m) {
    return std::tuple(m->run, bases_[m->place]->first - files_.listed.data(),
                      m->record, m->index, m->line);
  };
  std::sort(made.begin(), made.end(),
            [&](const JournalMark* a, const JournalMark* b) {
              return key(a) < key(b);
            });
  for (auto from = made.begin(); from != made.end();) {
    const auto to = std::find_if(from, made.end(), [&](const JournalMark* m) {
      return m->run != (*from)->run || m->record != (*from)->record ||
             bases_[m->place]->first != bases_[(*from)->place]->first;
    });
    const JournalMark* ofRecord = *std::min_element(
        from, to, [](const JournalMark* a, const JournalMark* b) {
          return a->line < b->line;
        });
    const JournalMark* throughEntry = nullptr;
    for (auto m = from; m != to; ++m) {
      if (m == from || (*m)->index != (*(m - 1))->index) throughEntry = *m;
      if (*m != throughEntry || *m != ofRecord) {
        origins_.emplace(*m, Origin{throughEntry, ofRecord});
      }
    }
    from = to;
  }
}

const ListedBase* Undo::findBase(const JournalMark& mark,
                                 std::string& why) const {
  const MarkPlace& place = contents_.placeOf(mark);
  const auto listed =
      std::find_if(files_.listed.begin(), files_.listed.end(),
                   [&](const ListedBase& b) { return b.line == place.base; });
  if (listed == files_.listed.end()) {
    why = files_.bases ? "its base is not listed in MSGBASES"
                       : "MSGBASES is not there";
    return nullptr;
  }
  const ListedBase& base = *listed;
  if (!base.messageFile || !base.indexFile) {
    why = escapedBytes(base.missingPath) +
          (base.refusal == 0
               ? " is not there"
               : " cannot be opened: " + sys().describeError(base.refusal));
    return nullptr;
  }
  for (const RunFile* file : {&*base.messageFile, &*base.indexFile}) {
    if (file->status.kind != FileKind::REGULAR) {
      why = escapedBytes(file->hostPath) + " is not a regular file";
      return nullptr;
    }
  }
  if (sameFile(base.messageFile->status, base.indexFile->status)) {
    why = "its message file and index are one file";
    return nullptr;
  }
  // The journal's names must lead to the files the run would open now.
  const std::pair<const std::string*, const RunFile*> pairs[] = {
      {&place.host, &*base.messageFile}, {&place.indexHost, &*base.indexFile}};
  for (const auto& [host, file] : pairs) {
    const SysResult<FileStatus> status = sys().pathStatus(*host);
    if (!status.ok() || !sameFile(status.value, file->status)) {
      why = escapedBytes(*host) + " is not the file " +
            escapedBytes(file->hostPath) + " that " +
            baseLineLabel(base.lineNumber) + " names";
      return nullptr;
    }
  }
  return &base;
}

void Undo::queueUndo(const JournalMark& mark, bool restored,
                     const std::string& time) {
  UndoRecord undo;
  // The mark's id: its run's and its number, or its line in version 1.
  undo.run = contents_.runs[mark.run];
  undo.seq = mark.seq;
  undo.base = contents_.placeOf(mark).base;
  undo.index = mark.index;
  undo.record = mark.record;
  undo.restored = restored;
  undoLine(undo, time, undoLine_, undoFields_);
  journal_.queue(undoLine_);
}

std::string Undo::openBase(const ListedBase& base, RecordFile& messageFile,
                           RecordFile& indexFile) const {
  const RecordAccess access =
      request_.dryRun ? RecordAccess::READ_ONLY : RecordAccess::READ_WRITE;
  // A board's passing lock is waited out as a run waits it out; one held
  // on leaves the base's marks alone, not the undo ended.
  const LockWait wait = request_.wait;
  const std::tuple<RecordFile*, const RunFile*, std::int16_t> files[] = {
      {&messageFile, &*base.messageFile, MESSAGE_RECORD_LENGTH},
      {&indexFile, &*base.indexFile, INDEX_RECORD_LENGTH}};
  for (const auto& [file, found, length] : files) {
    switch (file->openIfPresent(found->hostPath, length, access, wait,
                                RecordFile::IfLocked::ANSWER)) {
      case RecordFile::OpenResult::OPENED:
        break;
      case RecordFile::OpenResult::MISSING:
        messageFile.close();
        return escapedBytes(found->hostPath) + " is not there";
      case RecordFile::OpenResult::LOCKED:
        messageFile.close();
        return escapedBytes(found->hostPath) + " is locked by another process";
    }
  }
  return "";
}

Undo::Shared Undo::sharedBytes(const Marks& marks) {
  Shared shared;
  std::vector<std::int32_t> values;
  values.reserve(marks.size());
  for (const auto& [member, into] :
       {std::pair(&JournalMark::record, &shared.records),
        std::pair(&JournalMark::index, &shared.entries)}) {
    values.clear();
    for (const JournalMark* mark : marks) values.push_back(mark->*member);
    std::sort(values.begin(), values.end());
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (values[i] == values[i - 1]) into->insert(values[i]);
    }
  }
  return shared;
}

void Undo::restoreBase(const ListedBase& base, const Marks& newestFirst) {
  RecordFile messageFile;
  RecordFile indexFile;
  if (const std::string why = openBase(base, messageFile, indexFile);
      !why.empty()) {
    for (const JournalMark* mark : newestFirst) leave(*mark, why);
    return;
  }
  UnwrittenRestores unwritten;
  const Shared shared = request_.dryRun ? sharedBytes(newestFirst) : Shared{};
  // By record: a bit for each record the file holds at most.
  std::vector<bool> shown;
  // Taken once: the locks keep others out, and the restores keep them up
  // to date, a dry run's as they would leave them.
  BaseLengths lengths{messageFile.sizeInBytes(), indexFile.sizeInBytes()};
  for (std::size_t start = 0; start < newestFirst.size(); start += BATCH) {
    const std::size_t end = std::min(newestFirst.size(), start + BATCH);
    std::size_t writes = 0;
    settled_.clear();
    {
      // As for a batch of marks: a caught signal waits until the batch's
      // restores are on the disk, and their lines are written after them.
      const MarkHold hold;
      for (std::size_t i = start; i < end; ++i) {
        const std::size_t before = writes;
        if (const std::optional<bool> restored =
                restoreOne(*newestFirst[i], messageFile, indexFile, lengths,
                           unwritten, shown, writes)) {
          settled_.emplace_back(newestFirst[i], *restored);
        }
        if (request_.dryRun) {
          // Held only for a mark still to come that reads them.
          const JournalMark& mark = *newestFirst[i];
          if (shared.records.count(mark.record) == 0) {
            unwritten.statusByRecord.erase(mark.record);
          }
          if (shared.entries.count(mark.index) == 0) {
            unwritten.entryByPosition.erase(mark.index);
          }
        }
        if (writes != before && writes % WRITEBACK_EVERY == 0 &&
            !request_.dryRun) {
          messageFile.startSync();
        }
      }
      // The restores are on the disk before any record says so: a record a
      // crash loses leaves a restore that the next undo finds undone.
      if (writes > 0 && !request_.dryRun) {
        messageFile.sync();
        indexFile.sync();
      }
    }
    if (request_.dryRun) continue;
    if (settled_.empty()) continue;
    const std::string time = journalTime();
    for (const auto& [mark, restored] : settled_) {
      queueUndo(*mark, restored, time);
    }
    // The records a failure leaves out stand for restores already undone.
    if (const auto failed = journal_.writeQueued().failure) failed->raise();
  }
  messageFile.close();
  indexFile.close();
}

std::optional<bool> Undo::restoreOne(
    const JournalMark& mark, RecordFile& messageFile, RecordFile& indexFile,
    BaseLengths& lengths, UnwrittenRestores& unwritten,
    std::vector<bool>& shown, std::size_t& writes) {
  const MarkPlace& place = contents_.placeOf(mark);
  const Mark bytes = contents_.markOf(mark);
  const Mark origin = originOf(mark);
  if (const std::string fault = implausibleMark(bytes, origin);
      !fault.empty()) {
    leave(mark, "the journal gives " + fault);
    return std::nullopt;
  }
  const ScanMode mode = request_.dryRun ? ScanMode::DRY_RUN : ScanMode::MARK;
  // A message marked through two entries is one message restored.
  const RestoreResult result = restoreMark(
      messageFile, indexFile, lengths, bytes, origin, mode, unwritten, [&] {
        // Called only for a record the file holds, 2 or above.
        const auto record = static_cast<std::size_t>(mark.record);
        if (record >= shown.size()) shown.resize(record + 1);
        if (!shown[record]) {
          shown[record] = true;
          request_.restored(place.base, bytes.messageNumber);
        }
      });
  if (!result.longer.empty()) {
    figures_.leftLonger = true;
    runContext().results.add("journal line " + std::to_string(mark.line),
                             messageOf(mark) + " (" + escapedBytes(place.host) +
                                 "), record " + std::to_string(mark.record) +
                                 ": " + result.longer);
  }
  // A length given back is a write too, synced with the batch.
  const bool wrote =
      result.cut || result.outcome == RestoreOutcome::HEADER_ONLY ||
      (result.outcome == RestoreOutcome::RESTORED && !bytes.repeat());
  if (wrote) ++writes;
  switch (result.outcome) {
    case RestoreOutcome::RESTORED:
      ++figures_.restored;
      return true;
    case RestoreOutcome::ALREADY_UNDONE:
      ++figures_.alreadyUndone;
      return false;
    case RestoreOutcome::LEFT_ALONE:
      leave(mark, result.reason);
      return std::nullopt;
    case RestoreOutcome::HEADER_ONLY:
      // No undo record: the next undo finds the header given back and says
      // the same of the entry, so a stopped undo and a whole one agree.
      report(mark, result.reason);
      return std::nullopt;
  }
  return std::nullopt;
}

Undo::Marks Undo::marksToTakeBack() {
  RunContext& context = runContext();
  const std::set<std::string> names(request_.names.begin(),
                                    request_.names.end());
  std::vector<bool> named(contents_.names.size(), names.empty());
  for (std::size_t n = 0; n < contents_.names.size(); ++n) {
    if (names.count(contents_.names[n]) != 0) named[n] = true;
  }
  Marks wanted;
  wanted.reserve(static_cast<std::size_t>(std::count_if(
      contents_.marks.begin(), contents_.marks.end(),
      [](const JournalMark& mark) { return !mark.undone && !mark.notMade; })));
  // With --name, a message also marked for a name not given keeps its
  // mark: the message, not one entry of it, so none of its bytes change.
  std::set<std::pair<std::string_view, std::int32_t>> keptMessages;
  for (auto it = contents_.marks.rbegin(); it != contents_.marks.rend(); ++it) {
    if (it->undone) continue;
    // Never made: nothing of it to take back, and no message it keeps.
    if (it->notMade) continue;
    if (named[it->name]) {
      wanted.push_back(&*it);
    } else {
      keptMessages.insert({contents_.placeOf(*it).host, it->record});
    }
  }
  for (const std::string& name : names) {
    // A name mistyped (in lower case, say) would otherwise restore nothing
    // and say nothing.
    if (std::find(contents_.names.begin(), contents_.names.end(), name) ==
        contents_.names.end()) {
      context.results.add("", "--name " + displayQuoted(name) +
                                  " names no mark in the journal");
    }
  }
  figures_.marks = wanted.size();
  std::erase_if(wanted, [&](const JournalMark* mark) {
    if (keptMessages.count({contents_.placeOf(*mark).host, mark->record}) ==
        0) {
      return false;
    }
    ++figures_.kept;
    context.results.add("journal line " + std::to_string(mark->line),
                        messageOf(*mark) +
                            " keeps its mark: it was also marked for a "
                            "name not given");
    return true;
  });
  return wanted;
}

std::vector<std::pair<const ListedBase*, Undo::Marks>> Undo::byBase(
    Marks& marks) {
  std::vector<std::pair<const ListedBase*, Marks>> bases;
  std::vector<std::size_t> counts;
  const auto groupOf = [&](const ListedBase* base) {
    return static_cast<std::size_t>(
        std::find_if(bases.begin(), bases.end(),
                     [&](const auto& b) { return b.first == base; }) -
        bases.begin());
  };
  for (const JournalMark* mark : marks) {
    std::string why;
    const ListedBase* base = baseOf(*mark, why);
    if (!base) {
      leave(*mark, why);
      continue;
    }
    const std::size_t group = groupOf(base);
    if (group == bases.size()) {
      bases.emplace_back(base, Marks{});
      counts.push_back(0);
    }
    ++counts[group];
  }
  // Most undos take back the marks of one base: those are not copied.
  if (bases.size() == 1 && counts[0] == marks.size()) {
    bases[0].second = std::move(marks);
    return bases;
  }
  for (std::size_t group = 0; group < bases.size(); ++group) {
    bases[group].second.reserve(counts[group]);
  }
  for (const JournalMark* mark : marks) {
    std::string why;
    if (const ListedBase* base = baseOf(*mark, why)) {
      bases[groupOf(base)].second.push_back(mark);
    }
  }
  Marks().swap(marks);
  return bases;
}

void Undo::run(const std::string& path) {
  RunContext& context = runContext();
  FileStatus journalFile;
  contents_ = readJournal(path, journalFile);
  bases_.resize(contents_.places.size());
  const JournalContents& contents = contents_;
  files_ = request_.findFiles();
  // Before a byte is written: a journal that is a list or a base would
  // take the undo's records.
  if (const auto label = runFileLabel(files_, journalFile)) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, path, "open",
                     "is the same file as " + *label + ", not a journal",
                     SourceLocation::current());
  }
  // Lines and not one record: some other file named by mistake, refused
  // in one line, not also reported line by line, and by a dry run too.
  if (contents.lines > 0 && contents.records == 0) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, path, "open",
                     "holds something other than journal records",
                     SourceLocation::current());
  }
  if (!request_.dryRun) journal_.open(path, Journal::Use::UNDO);
  for (const JournalDamage& damage : contents.damage) {
    context.results.add("journal line " + std::to_string(damage.line),
                        damage.what + "; passed over");
  }
  if (contents.moreDamage > 0) {
    context.results.add("", "and " + std::to_string(contents.moreDamage) +
                                " more damaged journal lines passed over");
  }
  figures_.damaged = !contents.damage.empty();
  if (contents.byteOrderMark) {
    context.deferredLines.add(
        escapedBytes(path),
        "starts with a UTF-8 byte order mark, which is passed over");
  }
  Marks wanted = marksToTakeBack();
  findOrigins(wanted);
  // The marks to take back move into their bases' lists.
  const auto bases = byBase(wanted);
  if (!request_.dryRun) {
    journal_.refuseRunFiles(files_);
    journal_.start(request_.arguments);
  }
  for (const auto& [base, marks] : bases) restoreBase(*base, marks);
}

}  // namespace

std::string UndoFigures::line(int status) const {
  return "badmark: summary: undo: marks " + std::to_string(marks) +
         ", restored " + std::to_string(restored) + ", already undone " +
         std::to_string(alreadyUndone) + ", left alone " +
         std::to_string(leftAlone) + ", kept " + std::to_string(kept) +
         ", status " + std::to_string(status);
}

void undoJournal(const std::string& path, const UndoRequest& request,
                 UndoFigures& figures) {
  Undo(request, figures).run(path);
}

}  // namespace badmark
