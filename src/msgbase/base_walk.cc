#include "msgbase/base_walk.h"

#include "errors/error_numbers.h"
#include "errors/run_error.h"
#include "fileio/record_file.h"
#include "msgbase/name_match.h"

namespace badmark {
namespace {

// For the life of the object, `file`'s reads note a refusal in `into`
// instead of raising it (none when null).
class AnsweredReads {
 public:
  AnsweredReads(RecordFile& file, std::optional<FileFailure>* into)
      : file_(file) {
    file_.answerReadFailures(into);
  }
  ~AnsweredReads() { file_.answerReadFailures(nullptr); }
  AnsweredReads(const AnsweredReads&) = delete;
  AnsweredReads& operator=(const AnsweredReads&) = delete;

 private:
  RecordFile& file_;
};

}  // namespace

BaseWalk::BaseWalk(RecordFile& messageFile, RecordFile& indexFile,
                   const NameIndex& names, WalkFaults faults, WalkNames formed,
                   SourceLocation where)
    : messageFile_(messageFile),
      indexFile_(indexFile),
      names_(names),
      faults_(faults),
      formed_(formed),
      where_(where) {
  BaseHeaderRecord header;
  messageFile_.getRecord(1, header.bytes(), where_);
  figures_ = header.figuresIfInRange();
  for (const auto& figure : figures_) decoded(figure);
  // Nothing is decided yet.
  endRunIfStopped();
}

std::optional<std::int32_t> BaseWalk::decoded(
    std::optional<std::int32_t> number) {
  if (!number) {
    if (faults_ == WalkFaults::END_RUN && !failure_) {
      failure_ = FileFailure{ERR_OVERFLOW, "", "", "", where_};
    }
    faulted_ = true;
  }
  return number;
}

bool BaseWalk::nextEntry() {
  // The stop comes after the High Msg message's marks, so it is taken on
  // the way to the next entry.
  if (step_.kind == WalkStep::Kind::MESSAGE && step_.messageNumber &&
      figures_[0] && *step_.messageNumber == *figures_[0]) {
    pastHighMsg_ = true;
  }
  if ((pastHighMsg_ && faults_ == WalkFaults::END_RUN) || failure_) {
    return false;
  }
  // Once the High Msg message has been killed, its entry is skipped and
  // the walk would go on without end: the index's end when the walk starts
  // stops it.
  if (step_.indexPosition == 0) lastEntry_ = indexFile_.sizeInRecords(where_);
  if (static_cast<std::uint64_t>(step_.indexPosition) >= lastEntry_) {
    return false;
  }
  ++step_.indexPosition;
  step_.kind = WalkStep::Kind::EMPTY;
  {
    const AnsweredReads answered(indexFile_, answerInto());
    indexFile_.getRecord(step_.indexPosition, step_.entry.bytes(), where_);
  }
  return !failure_;
}

bool BaseWalk::follow() {
  using Kind = WalkStep::Kind;
  if (const auto r = decoded(step_.entry.recordNumberIfInRange())) {
    step_.recordNumber = *r;
  } else {
    step_.recordNumber = 0;
    step_.kind = Kind::NOT_A_NUMBER;
    return false;
  }
  const std::int32_t r = step_.recordNumber;
  step_.kind = r == 0   ? Kind::EMPTY
               : r < 0  ? Kind::DELETED
               : r == 1 ? Kind::HEADER
                        : Kind::MESSAGE;
  if (step_.kind != Kind::MESSAGE) return false;
  // A read there ends the run.
  if (!messageFile_.reaches(r)) {
    if (faults_ == WalkFaults::END_RUN) {
      failure_ = messageFile_.beyondReach(r, "read", where_);
    }
    step_.kind = Kind::BEYOND_REACH;
    faulted_ = true;
    return false;
  }
  readMessage();
  return !failure_;
}

void BaseWalk::readMessage() {
  const AnsweredReads answered(messageFile_, answerInto());
  // Examined where the window holds it: only a record a walk passes on,
  // one that matches or any in a check, is copied.
  const MessageHeaderView held(
      messageFile_
          .viewRecord(step_.recordNumber, MessageHeaderRecord::LENGTH, where_)
          .first<MessageHeaderRecord::LENGTH>());
  examine(held);
  if (formed_ == WalkNames::EVERY_FIELD || step_.matches()) {
    std::ranges::copy(held.bytes(), step_.record.bytes().begin());
  }
}

void BaseWalk::examine(const MessageHeaderView& message) {
  step_.messageNumber = decoded(message.messageNumberIfInRange());
  // The one question the walk asks the list.
  const std::string_view fieldA = message.nameFieldA();
  const std::string_view fieldB = message.nameFieldB();
  const bool formedA =
      names_.matchingField(fieldA, step_.nameA, step_.matchesA);
  const bool formedB =
      names_.matchingField(fieldB, step_.nameB, step_.matchesB);
  const bool wanted = formed_ == WalkNames::EVERY_FIELD || step_.matches();
  if (!formedA) formOrClear(fieldA, step_.nameA, wanted);
  if (!formedB) formOrClear(fieldB, step_.nameB, wanted);
}

void BaseWalk::formOrClear(std::string_view field, std::string& name,
                           bool wanted) {
  if (wanted) {
    formComparisonName(field, name);
  } else {
    name.clear();
  }
}

}  // namespace badmark
