#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fileio/file_failure.h"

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
  // Its place among the marks of its batch, from 0 (see markDecided).
  std::size_t place = 0;
  // The sequence number of its journal record, once the journal has
  // numbered it; 0 in a run that keeps none.
  std::int64_t seq = 0;
};

// What a batch of marks decided came to: how many of the first may be
// made, and the failure that ends the run once they are.
struct DecidedOnDisk {
  std::size_t marks;
  std::optional<FileFailure> failure;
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
  // A marking scan decides its marks a batch at a time: each is told to
  // markDecided as it is decided, the end of the batch to marksDecided,
  // and then each to mark, in order, before its writes. marksDecided
  // answers how many of the batch's first marks may be made, and, when not
  // all, the failure that ends the run once they are.
  virtual void markDecided(const MarkInHand& /*message*/) {}
  virtual DecidedOnDisk marksDecided(std::size_t decided) {
    return {decided, std::nullopt};
  }
  // A mark decided and not made, since the base no longer holds what
  // decided it: another program changed it since it was read. Nothing of
  // the mark is on the base: a header it had written is given back.
  virtual void markNotMade(const MarkInHand& /*message*/,
                           std::string_view /*why*/) {}
  // A mark whose header was written and whose entry was not, the header
  // changed by another program too, so that it could not be given back.
  virtual void markLeftInPart(const MarkInHand& message, std::string_view why) {
    markNotMade(message, why);
  }
  // The batch's marks are made and its headers given back are on the disk:
  // the failure that ends the run, if any.
  virtual std::optional<FileFailure> batchMade() { return std::nullopt; }
};

// Shows the base's four header figures, then walks its index and kill-marks
// every live message whose trimmed, upper-cased name field equals a listed
// name or matches a listed pattern, once per listing and field, showing
// each mark. The walk ends after the message numbered High Msg, or past the
// last entry of the index; both files are closed on return. A batch's
// message headers are on the disk before the first of its index entries is
// written, so that a power cut never keeps a negated entry, which the next
// run passes over, without its killed header. Each write goes on the bytes
// the file holds right before it: a mark whose entry or message another
// program changed since the walk read them is not made, and one whose entry
// changed once its header was written gets that header back. A run error the
// walk meets comes after the marks decided before it are made, as in a run
// that makes each mark as it meets it; one met while a batch is made ends
// the run there.
void scanBase(RecordFile& messageFile, RecordFile& indexFile,
              const NameIndex& names, ScanOutput& output, ScanMode mode);

}  // namespace badmark
