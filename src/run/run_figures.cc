/*
 * Tallies entries, marks and distinct messages over the run's bases while forwarding to the
 * wrapped output, and formats the totals as one line.
 */
#include "run/run_figures.h"

#include "msgbase/mark.h"
namespace badmark {

void RunFigures::figure(std::string_view label, std::int32_t value) {
  inner_.figure(label, value);
}

void RunFigures::mark(const MarkInHand& message) {
  ++marks_;
  // The insert succeeds only for a record number new since startBase, so records 5, 5, 7 add three
  // marks but two messages.
  if (markedRecords_.insert(message.mark.recordNumber).second) ++messages_;
  inner_.mark(message);
}

void RunFigures::entryRead(std::int32_t indexPosition) {
  ++entries_;
  inner_.entryRead(indexPosition);
}

std::string RunFigures::summaryLine(int status) const {
  return "badmark: summary: bases " + std::to_string(basesDone_) + "/" +
         std::to_string(basesListed_) + ", entries " +
         std::to_string(entries_) + ", messages " + std::to_string(messages_) +
         ", marks " + std::to_string(marks_) + ", status " +
         std::to_string(status);
}

}  // namespace badmark
