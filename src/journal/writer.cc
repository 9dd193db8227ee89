#include "journal/writer.h"

#include <algorithm>
#include <array>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "fileio/file_failure.h"
#include "fileio/listed_files.h"
#include "fileio/path_resolution.h"
#include "fileio/quoted_text.h"
#include "journal/format.h"
#include "msgbase/mark.h"
#include "platform/platform.h"

namespace badmark {
namespace {

constexpr std::size_t RUN_ID_BYTES = 16;

}  // namespace

void Journal::open(const std::string& path, Use use, SourceLocation where) {
  path_ = path;
  file_.open(path, "journal", use == Use::RUN ? JOURNAL_START : "", where);
  // A line a stopped run left, this one or another sharing the journal, is
  // declared cut right after it, so that a reader can tell it from damage.
  // So is a cut line whose ending was torn after its line end: nothing but
  // its cut record may follow it. Any other last line (a whole record that
  // lost only its line end, or damage) gets its end back and nothing more:
  // a cut record would hide a damaged mark from every later undo.
  file_.endCutLinesWith([](std::string_view line, bool ended) {
    if (!isCutShortLine(line)) return std::string(ended ? "" : "\n");
    const std::string cut = journalLine(cutJson(journalTime())) + "\n";
    return ended ? cut : "\n" + cut;
  });
}

void Journal::refuseMakingRunFile(const std::string& path,
                                  const std::string& label,
                                  SourceLocation where) {
  runContext().diagnosis.nameFile(escapedBytes(path),
                                  "journal " + escapedBytes(path));
  raiseFileFailure(
      ERR_PATH_FILE_ACCESS, path, "open",
      "would be made where " + label + " is looked for, not a journal", where);
}

void Journal::refuseRunFiles(const RunFiles& files, SourceLocation where) {
  if (const auto label = runFileLabel(files, file_.identity())) {
    file_.fail(ERR_PATH_FILE_ACCESS, "open",
               "is the same file as " + *label + ", not a journal", where);
  }
}

void Journal::start(std::span<const std::string> arguments,
                    SourceLocation where) {
  std::array<std::uint8_t, RUN_ID_BYTES> id{};
  if (const int error = sys().randomBytes(id).error) {
    file_.fail(ERR_DEVICE_IO, "make a run id", sys().describeError(error),
               where);
  }
  runId_ = hexBytes(id);
  seq_ = 0;
  const std::string time = journalTime();
  const SysResult<std::string> cwd = sys().currentDirectory();
  file_.write(
      journalLine(runJson(runId_, time, cwd.ok() ? hostForm(cwd.value) : "",
                          arguments)),
      where);
  file_.sync(where);
  if (file_.created()) file_.syncDirectory(where);
}

std::string journalTime() {
  const SysResult<std::string> time = sys().utcTime();
  return time.ok() ? time.value : "";
}

std::string hostForm(std::string dir) {
  if (HOST_SEPARATOR != '/') {
    std::replace(dir.begin(), dir.end(), '/', HOST_SEPARATOR);
  }
  return dir;
}

std::string absolutePath(const std::string& hostPath,
                         const std::string& cwdAsGiven) {
  if (!hostPath.empty() && hostPath.front() == '/') return hostPath;
  if (cwdAsGiven.empty()) return hostPath;
  const std::string cwd = hostForm(cwdAsGiven);
  // A working directory on a drive (C:/BBS) is Windows': there a name with
  // a drive, or rooted at a backslash, does not start from it either.
  if (hasDriveLetter(cwd) &&
      (hasDriveLetter(hostPath) ||
       (!hostPath.empty() && hostPath.front() == '\\'))) {
    return hostPath;
  }
  const bool ended = cwd.back() == '/' || cwd.back() == HOST_SEPARATOR;
  return ended ? cwd + hostPath : cwd + HOST_SEPARATOR + hostPath;
}

void JournalingOutput::setBase(const std::string& listed,
                               const std::string& hostPath,
                               const std::string& indexHostPath,
                               const std::string& cwd) {
  record_.base = listed;
  record_.host = absolutePath(hostPath, cwd);
  record_.indexHost = absolutePath(indexHostPath, cwd);
}

void JournalingOutput::figure(std::string_view label, std::int32_t value) {
  inner_.figure(label, value);
}

void JournalingOutput::entryRead(std::int32_t indexPosition) {
  inner_.entryRead(indexPosition);
}

void JournalingOutput::mark(const MarkInHand& message) {
  // Shown under its record's number: a mark not made before it leaves a
  // gap that counting the marks shown would close.
  MarkInHand shown = message;
  shown.seq = batchFirstSeq_ + static_cast<std::int64_t>(message.place);
  inner_.mark(shown);
}

DecidedOnDisk JournalingOutput::marksDecided(std::size_t /*decided*/) {
  DurableLineFile::QueuedOnDisk written = journal_.writeQueued();
  return {written.lines, std::move(written.failure)};
}

void setMarkInHand(MarkRecord& record, const MarkInHand& message) {
  setMarkFields(record, message.mark);
  record.name = message.listedName;
  record.pattern = message.listedPattern;
  record.field = message.inFieldA ? "A" : "B";
}

void JournalingOutput::markNotMade(const MarkInHand& message,
                                   std::string_view why) {
  UndoRecord named;
  named.run = journal_.runId();
  named.seq = batchFirstSeq_ + static_cast<std::int64_t>(message.place);
  named.base = record_.base;
  named.index = message.mark.indexPosition;
  named.record = message.mark.recordNumber;
  notMade_.push_back(notMadeLine(named, journalTime()));
  inner_.markNotMade(message, why);
}

std::optional<FileFailure> JournalingOutput::batchMade() {
  if (notMade_.empty()) return std::nullopt;
  for (const std::string& line : notMade_) journal_.queue(line);
  notMade_.clear();
  // Lost to a failure, such a record leaves the mark for undo to find
  // unmade on the base, as before it was written.
  return journal_.writeQueued().failure;
}

void JournalingOutput::markDecided(const MarkInHand& message) {
  MarkRecord& record = record_;
  record.run = journal_.runId();
  record.seq = journal_.nextSeq();
  if (message.place == 0) batchFirstSeq_ = record.seq;
  setMarkInHand(record, message);
  markLine(record, line_, formed_);
  journal_.queue(line_);
}

}  // namespace badmark
