#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/source_location.h"
#include "fileio/durable_line_file.h"
#include "journal/format.h"
#include "msgbase/base_scan.h"

namespace badmark {

struct RunFiles;

// The journal a run or an undo appends to: JSON Lines, one record a line,
// each on the disk once synced. Any failure ends the run as a run error
// naming the journal.
class Journal {
 public:
  // A run refuses a file that holds something other than journal records;
  // an undo appends to the journal it has read, its damage passed over.
  enum class Use { RUN, UNDO };
  // Opens `path`, as the user gave it, writing nothing yet: a file that is
  // not a regular one, or for a run one that does not begin as a journal,
  // is refused with 75.
  void open(const std::string& path, Use use = Use::RUN,
            SourceLocation where = SourceLocation::current());
  // Refuses (75), before it is made, a journal at `path` that a later run
  // would read as `label`, one of its lists or bases; see madeRunFileLabel.
  static void refuseMakingRunFile(
      const std::string& path, const std::string& label,
      SourceLocation where = SourceLocation::current());
  // Refuses (75) a journal that is one of `files`, the run's own lists and
  // bases, before a byte is written.
  void refuseRunFiles(const RunFiles& files,
                      SourceLocation where = SourceLocation::current());
  // Declares a last line cut short by an earlier run, puts a journal just
  // created in its directory on the disk, then records the run's start
  // with an id no other run shares, on the disk when it returns.
  void start(std::span<const std::string> arguments,
             SourceLocation where = SourceLocation::current());
  // The run's id and the sequence number of its next mark.
  const std::string& runId() const { return runId_; }
  std::int64_t nextSeq() { return ++seq_; }

  // Queues a record's line (without its LF) for writeQueued.
  void queue(std::string_view line,
             SourceLocation where = SourceLocation::current()) {
    file_.queue(line, where);
  }
  // The records queued in one write, then on the disk; see
  // DurableLineFile::writeQueued.
  [[nodiscard]] DurableLineFile::QueuedOnDisk writeQueued(
      SourceLocation where = SourceLocation::current()) {
    return file_.writeQueued(where);
  }
  // Appends a record's line (without its LF), on the disk when it returns.
  void append(std::string_view line,
              SourceLocation where = SourceLocation::current()) {
    file_.append(line, where);
  }
  bool isOpen() const { return file_.isOpen(); }

 private:
  DurableLineFile file_;
  std::string path_;
  std::string runId_;
  std::int64_t seq_ = 0;
};

// A directory as the platform gives it, in the host's own form: on
// Windows with backslashes (C:\BBS), so that the journal writes every path
// one way.
std::string hostForm(std::string dir);
// `hostPath` made absolute against the working directory `cwd`, in the
// host's form (left as it is when `cwd` is not known).
std::string absolutePath(const std::string& hostPath, const std::string& cwd);

// The time now for a record; empty when the system cannot tell.
std::string journalTime();

// The fields of `record` that tell of the mark in hand: all but the run,
// its sequence number and the base's.
void setMarkInHand(MarkRecord& record, const MarkInHand& message);

// Records each mark in the journal as it is decided, and writes and syncs
// the batch's records once it is decided, before any of the batch is passed
// on (and so before its first write); passes every report on to `inner`.
class JournalingOutput final : public ScanOutput {
 public:
  JournalingOutput(Journal& journal, ScanOutput& inner)
      : journal_(journal), inner_(inner) {}

  // The base about to be scanned: its line as listed and the host paths of
  // its two files, relative to `cwd` unless absolute.
  void setBase(const std::string& listed, const std::string& hostPath,
               const std::string& indexHostPath, const std::string& cwd);

  void figure(std::string_view label, std::int32_t value) override;
  void mark(const MarkInHand& message) override;
  void entryRead(std::int32_t indexPosition) override;
  // A mark whose record is on the disk and that was not made gets a
  // not_made record, on the disk once the batch is made.
  void markNotMade(const MarkInHand& message, std::string_view why) override;
  void markLeftInPart(const MarkInHand& message,
                      std::string_view why) override {
    inner_.markLeftInPart(message, why);
  }
  std::optional<FileFailure> batchMade() override;
  // Marks are decided a batch ahead: each batch's records cost one sync.
  void markDecided(const MarkInHand& message) override;
  DecidedOnDisk marksDecided(std::size_t decided) override;

 private:
  Journal& journal_;
  ScanOutput& inner_;
  // The record of the mark in hand and its line, their room reused from
  // one mark to the next; the base's fields are set once per base.
  MarkRecord record_;
  std::string line_;
  FormedFields formed_;
  // The sequence number of the batch's first mark, and the not_made lines
  // of the batch's marks not made.
  std::int64_t batchFirstSeq_ = 0;
  std::vector<std::string> notMade_;
};

}  // namespace badmark
