#include "msgbase/base_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "fileio/record_file.h"
#include "msgbase/base_walk.h"
#include "msgbase/mark.h"
#include "msgbase/records.h"

namespace badmark {
namespace {

constexpr std::string_view FIGURE_LABELS[] = {
    "High Msg  :", "Lo Msg    :", "Active Msg:", "Ttl Callrs:"};

// A mark decided and not yet made, with what its line, its journal record
// and its writes need.
struct DecidedMark {
  Mark mark;
  std::string nameA;
  std::string nameB;
  // The NITS line that matched (the index's bytes, which stay put for the
  // run), whether it is a pattern, and the field it matched.
  std::string_view listed;
  bool pattern;
  bool fieldA;
  // The record as it stands before this mark's writes.
  MessageHeaderRecord record;
  // Its place in the batch, from 0.
  std::size_t place = 0;
};

constexpr std::string_view GIVEN_BACK =
    "its index entry changed once its message header was marked; the header "
    "is given back, not marked";
// Wrote only the status an earlier mark of the message, made, had written.
constexpr std::string_view NOTHING_NEW =
    "its index entry changed once its message header was marked; not marked";
constexpr std::string_view LEFT_IN_PART =
    "its index entry changed once its message header was marked; the entry is "
    "left as it stands";

// The records a batch marks: open addressing in room for twice a batch, so
// that nothing is allocated per mark and a probe ends soon. Only records 2
// and above are marked; 0 marks an empty slot.
template <std::size_t MOST>
class BatchRecords {
 public:
  bool contains(std::int32_t record) const {
    for (std::size_t i = home(record);; i = (i + 1) % SLOTS) {
      if (slots_[i] == record) return true;
      if (slots_[i] == 0) return false;
    }
  }
  // False when `record` is held already.
  bool insert(std::int32_t record) {
    std::size_t i = home(record);
    for (; slots_[i] != 0; i = (i + 1) % SLOTS) {
      if (slots_[i] == record) return false;
    }
    slots_[i] = record;
    return true;
  }
  void clear() { slots_.fill(0); }

 private:
  static constexpr std::size_t SLOTS = std::bit_ceil(2 * MOST);
  static std::size_t home(std::int32_t record) {
    return (static_cast<std::uint32_t>(record) * 0x9E3779B1u) %
           static_cast<std::uint32_t>(SLOTS);
  }
  std::array<std::int32_t, SLOTS> slots_{};
};

// Makes the marks of the messages the walk hands it a batch at a time, so
// that one sync of the message file (and of a journal) covers the batch; a
// dry run shows each as it meets it.
class Marks {
 public:
  // Marks decided ahead at most: their syncs cost a few milliseconds on a
  // disk whatever the batch, and the batch about a megabyte of memory.
  static constexpr std::size_t BATCH = 4096;

  Marks(RecordFile& messageFile, RecordFile& indexFile, ScanOutput& output,
        ScanMode mode)
      : messageFile_(messageFile),
        indexFile_(indexFile),
        output_(output),
        ahead_(mode == ScanMode::MARK) {}
  Marks(const Marks&) = delete;
  Marks& operator=(const Marks&) = delete;

  // The marks of `message`: field A's listings first, then field B's.
  void of(WalkStep& message) {
    // A record marked in this batch reads as the batch's marks leave it,
    // as it would once they are made.
    if (inBatch_.contains(message.recordNumber)) {
      for (auto it = decided_.rbegin(); it != decided_.rend(); ++it) {
        if (it->mark.recordNumber == message.recordNumber) {
          message.record = it->record;
          message.record.setStatusFlag(KILLED_FLAG);
          break;
        }
      }
    }
    for (const NameMatch& match : message.matchesA) {
      for (std::int32_t i = match.listings; i > 0; --i) {
        mark(message, match, true);
      }
    }
    for (const NameMatch& match : message.matchesB) {
      for (std::int32_t i = match.listings; i > 0; --i) {
        mark(message, match, false);
      }
    }
    if (decided_.size() >= BATCH) makeDecided();
  }

  // Makes every mark decided: a journal's records first, on the disk, then
  // the marks of as many as it took; a failure of the journal ends the run
  // after those.
  void makeDecided() {
    if (decided_.empty()) return;
    for (const DecidedMark& d : decided_) output_.markDecided(inHand(d));
    const DecidedOnDisk onDisk = output_.marksDecided(decided_.size());
    const std::optional<FileFailure> madeFailure = make(
        std::span(decided_).first(std::min(onDisk.marks, decided_.size())));
    if (onDisk.failure) onDisk.failure->raise();
    if (madeFailure) madeFailure->raise();
    decided_.clear();
    inBatch_.clear();
  }

 private:
  void mark(WalkStep& message, const NameMatch& match, bool fieldA) {
    DecidedMark d{
        markOf(message.indexPosition, message.entry, message.recordNumber,
               *message.messageNumber, message.record),
        message.nameA,
        message.nameB,
        match.listed,
        match.pattern,
        fieldA,
        message.record};
    // The message in hand as this mark leaves it, for the next.
    message.record.setStatusFlag(d.mark.statusAfter);
    message.entry = d.mark.entryAfter;
    if (!ahead_) {
      output_.mark(inHand(d));
      return;
    }
    // A mark through a second entry stays in the batch: it records the
    // status the first one writes, and a crash that loses that write
    // loses the batch's entries with it (they follow the sync), so undo
    // takes both back by the message's first mark. Ending the batch there
    // would cost a sync a message on an index that lists each twice.
    inBatch_.insert(d.mark.recordNumber);
    d.place = decided_.size();
    if (decided_.empty()) {
      // Room for a whole batch at once, not grown and copied as it fills.
      decided_.reserve(BATCH);
      made_.reserve(BATCH);
      lengths_ = {messageFile_.sizeInBytes(), indexFile_.sizeInBytes()};
    }
    // A mark that makes a file longer says so in its journal record, which
    // is written before the mark, so that undo can give the length back.
    noteGrowth(d.mark, lengths_);
    decided_.push_back(std::move(d));
  }

  static MarkInHand inHand(const DecidedMark& d) {
    return {d.mark, d.nameA, d.nameB, d.listed, d.pattern, d.fieldA, d.place};
  }

  // Each mark's line and message header, then one sync of the message
  // file, then the index entries: a power cut keeps no negated entry,
  // which the next run passes over, without its killed header. A caught
  // signal waits until the batch is on disk, so that it leaves every mark
  // shown whole and no other, and the lines, collected meanwhile, are
  // written after: nothing that waits on standard output may keep the
  // signals waiting. Only one that cannot be caught parts a line from its
  // writes, and the next run then makes that mark again, as it does after
  // a failure here, which leaves the batch's earlier headers killed and
  // their entries live. Answers the output's batchMade, which comes after
  // the hold: what it adds (the journal's not_made records) may wait for
  // the journal's lock, and a signal meanwhile costs only those records,
  // without which undo leaves such a mark alone and writes nothing.
  std::optional<FileFailure> make(std::span<const DecidedMark> batch) {
    if (batch.empty()) return std::nullopt;
    writeBatch(batch);
    return output_.batchMade();
  }

  void writeBatch(std::span<const DecidedMark> batch) {
    const MarkHold held;
    made_.clear();
    for (const DecidedMark& d : batch) {
      MessageHeaderRecord record;
      const std::string_view stale =
          rereadForMark(messageFile_, indexFile_, d.mark, record);
      if (!stale.empty()) {
        output_.markNotMade(inHand(d), stale);
        continue;
      }
      output_.mark(inHand(d));
      made_.push_back({&d,
                       putMarkedRecord(messageFile_, d.mark, record),
                       Outcome::UNSET,
                       {}});
      if (made_.size() % WRITEBACK_EVERY == 0) messageFile_.startSync();
    }
    if (made_.empty()) return;
    messageFile_.sync();
    bool unwritten = false;
    for (Made& m : made_) {
      m.outcome = putMarkedEntry(indexFile_, m.decided->mark) ? Outcome::MADE
                                                              : Outcome::UNSET;
      unwritten = unwritten || m.outcome == Outcome::UNSET;
    }
    if (unwritten) settleUnwritten();
  }

  // What became of a mark whose header was written.
  enum class Outcome {
    UNSET,
    MADE,
    NOT_MADE,  // nothing of it stays on the base
    IN_PART,   // its header stays killed, its entry as another left it
  };
  struct Made {
    const DecidedMark* decided;
    MessageHeaderRecord written;  // the header as the mark wrote it
    Outcome outcome = Outcome::UNSET;
    std::string_view why;
  };

  // The marks whose entry another program changed once their header was
  // written. Where no mark of the message was made, the header is given
  // back, when it still holds what the batch wrote, and on the disk before
  // any record says so; where one was, a mark before it leaves it the
  // header it killed, and one after wrote nothing new.
  void settleUnwritten() {
    bool givenBack = false;
    for (std::size_t i = 0; i < made_.size(); ++i) {
      if (made_[i].outcome != Outcome::UNSET) continue;
      const std::int32_t record = made_[i].decided->mark.recordNumber;
      const auto ofRecord = [&](std::size_t j) {
        return made_[j].decided->mark.recordNumber == record;
      };
      bool madeBefore = false;
      bool madeAfter = false;
      std::size_t last = i;
      for (std::size_t j = 0; j < made_.size(); ++j) {
        if (!ofRecord(j)) continue;
        if (made_[j].outcome == Outcome::MADE)
          (j < i ? madeBefore : madeAfter) = true;
        last = j;
      }
      if (madeBefore || madeAfter) {
        made_[i].outcome = madeBefore ? Outcome::NOT_MADE : Outcome::IN_PART;
        made_[i].why = madeBefore ? NOTHING_NEW : LEFT_IN_PART;
        continue;
      }
      // None of the message's marks made: its first header write found the
      // status before them all, and its last left what the header holds.
      const bool back = giveBackMarkedRecord(
          messageFile_, made_[i].decided->mark, made_[last].written,
          made_[i].decided->mark.statusBefore);
      givenBack = givenBack || back;
      for (std::size_t j = i; j < made_.size(); ++j) {
        if (ofRecord(j)) {
          made_[j].outcome = back ? Outcome::NOT_MADE : Outcome::IN_PART;
          made_[j].why = back ? GIVEN_BACK : LEFT_IN_PART;
        }
      }
    }
    if (givenBack) messageFile_.sync();
    for (const Made& m : made_) {
      if (m.outcome == Outcome::NOT_MADE) {
        output_.markNotMade(inHand(*m.decided), m.why);
      } else if (m.outcome == Outcome::IN_PART) {
        output_.markLeftInPart(inHand(*m.decided), m.why);
      }
    }
  }

  RecordFile& messageFile_;
  RecordFile& indexFile_;
  ScanOutput& output_;
  const bool ahead_;
  std::vector<DecidedMark> decided_;
  // The marks of the batch whose headers were written.
  std::vector<Made> made_;
  BatchRecords<BATCH> inBatch_;
  // The files' lengths once the batch's marks decided so far are made.
  BaseLengths lengths_;
};

}  // namespace

void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names, ScanOutput& output, ScanMode mode) {
  BaseWalk walk(messageFile, indexFile, names, WalkFaults::END_RUN,
                WalkNames::OF_MATCHES, SourceLocation::current());
  for (std::size_t i = 0; i < walk.figures().size(); ++i) {
    output.figure(FIGURE_LABELS[i], *walk.figures()[i]);
  }
  Marks marks(messageFile, indexFile, output, mode);
  while (walk.nextEntry()) {
    WalkStep& message = walk.step();
    output.entryRead(message.indexPosition);
    // Decided on the window's bytes: the mark reads its entry and header
    // again, alone, right before its writes, and is not made where another
    // program changed them since.
    if (walk.follow() && message.matches()) marks.of(message);
  }
  // A failure that stopped the walk comes after the marks decided before
  // it, as in a run that makes each mark as it meets it.
  marks.makeDecided();
  walk.endRunIfStopped();
  messageFile.close();
  indexFile.close();
}

}  // namespace badmark
