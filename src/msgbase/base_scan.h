#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace badmark {

struct Mark;
class NameIndex;
class RecordFile;

// MARK writes each mark; DRY_RUN shows the same lines and writes nothing.
enum class ScanMode { MARK, DRY_RUN };

// A mark about to be made, with what the walk matched: the comparison
// names of the two name fields, the NITS line that matched (a name or a
// pattern), whether it is a pattern, and whether it matched field A or B.
struct MarkInHand {
  const Mark& mark;
  std::string_view nameA;
  std::string_view nameB;
  std::string_view listedName;
  bool listedPattern;
  bool inFieldA;
};

// What a scan shows, in the order it happens. The scan decides what is
// shown; the receiver decides how it looks.
class ScanOutput {
 public:
  virtual ~ScanOutput() = default;
  // One of the base's four header figures, in order, with its label.
  virtual void figure(std::string_view label, std::int32_t value) = 0;
  // A mark, shown before its first write, so that a run ended between the
  // two has shown it.
  virtual void mark(const MarkInHand& message) = 0;
  // Index entry `indexPosition` has been read.
  virtual void entryRead(std::int32_t /*indexPosition*/) {}
  // Whether marks are decided a batch ahead of being made: each is told to
  // markDecided as it is decided, the end of the batch to marksDecided,
  // and then each to mark, in order, before its writes.
  virtual bool decidesAhead() const { return false; }
  virtual void markDecided(const MarkInHand& /*message*/) {}
  virtual void marksDecided() {}
  // How many of the batch's first marks may be made when markDecided or
  // marksDecided ends the run: those whose records were put on the disk
  // before the failure; 0 when none were, or the failure is not the
  // output's own.
  virtual std::size_t marksDecidedBeforeFailure() const { return 0; }
};

// Shows the base's four header figures, then walks its index and kill-marks
// every live message whose trimmed, upper-cased name field equals a listed
// name or matches a listed pattern, once per listing and field, showing
// each mark. The walk ends after the message numbered High Msg, or past the
// last entry of the index; both files are closed on return. Marks decided
// ahead are made before a run error ends the run, so that what is shown and
// written is what a run that makes each mark as it meets it shows and writes.
void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names, ScanOutput& output, ScanMode mode);

}  // namespace badmark
