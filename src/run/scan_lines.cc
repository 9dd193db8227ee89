/*
 * Prints figures and marks on the console as they arrive, but files a mark not made in the run
 * context's results under its base's label.
 */
#include "run/scan_lines.h"

#include <string>

#include "errors/run_context.h"
#include "fileio/listed_files.h"
#include "fileio/quoted_text.h"
#include "msgbase/mark.h"
#include "run/console.h"

namespace badmark {

void ScanLines::figure(std::string_view label, std::int32_t value) {
  console_.printText(label, Separator::NONE);
  console_.printNumber(value, Separator::END_LINE);
}

void ScanLines::mark(const MarkInHand& message) {
  console_.printText("badmark:", Separator::NONE);
  console_.printText(message.nameB, Separator::ZONE);
  console_.printText(message.nameA, Separator::ZONE);
  // Only this print ends the line that the three before it build up.
  console_.printNumber(message.mark.messageNumber, Separator::END_LINE);
}

// ScanJson calls this too, so both output forms word it alike.
void tellMarkNotMade(std::int32_t lineNumber, std::string_view listed,
                     const MarkInHand& message, std::string_view why) {
  const Mark& mark = message.mark;
  // Record 40 as message 12 at index entry 3 gives "message 12 (record 40, index entry 3): "
  // before the reason.
  runContext().results.add(
      baseLineLabel(lineNumber),
      displayQuoted(listed) + " message " + std::to_string(mark.messageNumber) +
          " (record " + std::to_string(mark.recordNumber) + ", index entry " +
          std::to_string(mark.indexPosition) + "): " + std::string(why));
}

}  // namespace badmark
