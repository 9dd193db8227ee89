#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/source_location.h"
#include "fileio/file_failure.h"
#include "msgbase/name_match.h"
#include "msgbase/records.h"

namespace badmark {

class RecordFile;

// How a walk meets what ends a run: a number that does not fit a whole
// number (6), a record beyond what a record file addresses (63) or a read
// the system refuses. END_RUN stops the walk there and keeps the failure
// for endRunIfStopped, so that a scan makes the marks it decided before
// it; NOTE records that a run ends there and walks on, so that a check
// sees the whole index (a refused read ends it at once).
enum class WalkFaults { END_RUN, NOTE };

// Which comparison names a walk forms: every field's (a check weighs near
// misses), or those of the messages something listed matches (all a run
// shows), so that a field nothing can match costs no name.
enum class WalkNames { EVERY_FIELD, OF_MATCHES };

// One index entry as the walk reached it.
struct WalkStep {
  enum class Kind {
    NOT_A_NUMBER,  // the entry is not a whole number (NOTE only)
    EMPTY,         // 0
    DELETED,       // below 0
    HEADER,        // record 1, the base header: never a message
    BEYOND_REACH,  // a record no record file addresses (NOTE only)
    MESSAGE,       // a live entry: its message is in hand
  };
  Kind kind = Kind::EMPTY;
  std::int32_t indexPosition = 0;
  IndexEntry entry;
  std::int32_t recordNumber = 0;  // 0 for NOT_A_NUMBER
  // MESSAGE only: record `recordNumber` as read (a record past the end of
  // the file reads as zeros; with OF_MATCHES, only for a message something
  // matches), its number (none when it does not fit: NOTE
  // only), the comparison names of its two fields (with OF_MATCHES, only
  // for a message something matches) and the NITS lines that match each,
  // exact name first.
  MessageHeaderRecord record;
  std::optional<std::int32_t> messageNumber;
  std::string nameA;
  std::string nameB;
  std::vector<NameMatch> matchesA;
  std::vector<NameMatch> matchesB;

  bool matches() const { return !matchesA.empty() || !matchesB.empty(); }
};

// The walk of one base's index, the one place that says what a run
// reaches: entries 1 up to the last the index holds when the walk starts,
// live entries only, never record 1, and nothing after the message numbered
// High Msg. Failures of the reads end the run, reported at `where`.
class BaseWalk {
 public:
  // Reads record 1 and decodes its four figures, all before anything is
  // shown: with END_RUN, 6 at the first that does not fit.
  BaseWalk(RecordFile& messageFile, RecordFile& indexFile,
           const NameIndex& names, WalkFaults faults, WalkNames formed,
           SourceLocation where);
  BaseWalk(const BaseWalk&) = delete;
  BaseWalk& operator=(const BaseWalk&) = delete;

  // High Msg, Lo Msg, Active Msg, Ttl Callrs; none only with NOTE.
  const std::array<std::optional<std::int32_t>, 4>& figures() const {
    return figures_;
  }
  // Reads the next index entry into step(). False past the last entry and,
  // with END_RUN, once the message numbered High Msg has been examined or
  // the walk has stopped at a failure.
  bool nextEntry();
  // Decodes the entry read and, for a live one, reads the message it
  // names. True when the step is a MESSAGE.
  bool follow();
  // END_RUN: whether the walk stopped at a failure, and the end of the run
  // with it, when it did.
  void endRunIfStopped() const {
    if (failure_) failure_->raise();
  }

  WalkStep& step() { return step_; }
  // The message numbered High Msg has been examined: a run reaches no
  // entry after it.
  bool pastHighMsg() const { return pastHighMsg_; }
  // Whether a run reaches this step: not past High Msg, and no run error
  // met at it or before it.
  bool runReaches() const { return !pastHighMsg_ && !faulted_; }

 private:
  // `number` as decoded from a record. One that does not fit a whole
  // number stops the walk here (6) with END_RUN, the walk's one place for
  // it; with NOTE the walk notes it and goes on.
  std::optional<std::int32_t> decoded(std::optional<std::int32_t> number);
  void readMessage();
  // Where a read's refusal is kept: the walk's failure with END_RUN, none
  // (the read raises it) with NOTE.
  std::optional<FileFailure>* answerInto() {
    return faults_ == WalkFaults::END_RUN ? &failure_ : nullptr;
  }
  // The step's number, names and matches from the message's bytes.
  void examine(const MessageHeaderView& message);
  // A field's name that matchingField left unformed.
  static void formOrClear(std::string_view field, std::string& name,
                          bool wanted);

  RecordFile& messageFile_;
  RecordFile& indexFile_;
  const NameIndex& names_;
  const WalkFaults faults_;
  const WalkNames formed_;
  const SourceLocation where_;
  std::array<std::optional<std::int32_t>, 4> figures_;
  std::uint64_t lastEntry_ = 0;
  WalkStep step_;
  bool pastHighMsg_ = false;
  bool faulted_ = false;
  std::optional<FileFailure> failure_;
};

}  // namespace badmark
