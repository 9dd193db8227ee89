#include "msgbase/base_scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_context.h"
#include "fileio/record_file.h"
#include "msgbase/name_match.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// The message in hand, as reached through index entry k.
struct MessageInHand {
  std::int32_t indexPosition;
  std::int32_t recordNumber;
  std::int32_t messageNumber;
  MessageHeaderRecord record;
  IndexEntry entry;
  std::string nameA;
  std::string nameB;
  // What one of the names matches, reused from field to field.
  std::vector<NameMatch> matches;
};

// The message header goes first and the index entry second, so that a run
// stopped between the two leaves a live entry, and the next run simply
// makes the same mark again.
void badMark(MessageInHand& message, const NameMatch& match, bool inFieldA,
             RecordFile& messageFile, RecordFile& indexFile, ScanOutput& output,
             ScanMode mode) {
  // A caught signal waits until the mark shown is on disk: only one that
  // cannot be caught parts the line from its writes. A dry run writes
  // nothing, so its lines need no hold.
  std::optional<FatalSignalsHeld> held;
  if (mode == ScanMode::MARK) held.emplace(sys());
  // Only entries naming record 2 or above are marked, so the negation
  // cannot overflow.
  IndexEntry markedEntry = message.entry;
  markedEntry.setRecordNumber(-message.recordNumber);
  output.mark({message.indexPosition, message.recordNumber,
               message.messageNumber, message.nameA, message.nameB,
               match.listed, message.record.nameFieldA(),
               message.record.nameFieldB(), message.record.statusFlag(),
               message.entry.bytes(), KILLED_FLAG, markedEntry.bytes(),
               match.pattern, inFieldA});
  if (mode == ScanMode::DRY_RUN) return;

  message.record.setStatusFlag(KILLED_FLAG);
  messageFile.putRecord(message.recordNumber, message.record.bytes());
  message.entry = markedEntry;
  indexFile.putRecord(message.indexPosition, message.entry.bytes());
}

}  // namespace

void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names, ScanOutput& output, ScanMode mode) {
  BaseHeaderRecord header;
  messageFile.getRecord(1, header.bytes());
  const std::int32_t highMsg = header.highMsg();
  const std::int32_t loMsg = header.loMsg();
  const std::int32_t activeMsg = header.activeMsg();
  const std::int32_t ttlCallrs = header.ttlCallrs();
  output.figure("High Msg  :", highMsg);
  output.figure("Lo Msg    :", loMsg);
  output.figure("Active Msg:", activeMsg);
  output.figure("Ttl Callrs:", ttlCallrs);

  // Once the High Msg message has been killed, its entry is skipped and
  // the walk would go on without end: the index's own end stops it.
  const std::uint64_t lastEntry = indexFile.sizeInRecords();
  // One message in hand at a time; its storage is reused from entry to
  // entry, and every byte of it is read anew for each.
  MessageInHand message{};
  for (std::int32_t k = 1; static_cast<std::uint64_t>(k) <= lastEntry; ++k) {
    IndexEntry& entry = message.entry;
    indexFile.getRecord(k, entry.bytes());
    output.entryRead(k);
    const std::int32_t r = entry.recordNumber();
    // Record 1 is the base header, never a message: it must not be marked.
    if (r <= 1) continue;

    message.indexPosition = k;
    message.recordNumber = r;
    messageFile.getRecord(r, message.record.bytes());
    message.messageNumber = message.record.messageNumber();
    formComparisonName(message.record.nameFieldA(), message.nameA);
    formComparisonName(message.record.nameFieldB(), message.nameB);

    // Field A's matches are marked first; each line shows field B before
    // field A, as the marks have always been printed.
    for (const bool inFieldA : {true, false}) {
      names.matching(inFieldA ? message.nameA : message.nameB, message.matches);
      for (const NameMatch& match : message.matches) {
        for (std::int32_t i = match.listings; i > 0; --i) {
          badMark(message, match, inFieldA, messageFile, indexFile, output,
                  mode);
        }
      }
    }
    if (message.messageNumber == highMsg) break;
  }
  messageFile.close();
  indexFile.close();
}

}  // namespace badmark
