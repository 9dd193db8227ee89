#include "run/base_finder.h"

#include <utility>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/file_failure.h"
#include "fileio/listed_files.h"
#include "fileio/path_resolution.h"
#include "fileio/probe.h"
#include "fileio/quoted_text.h"
#include "msgbase/name_checks.h"
#include "msgbase/records.h"
#include "platform/platform.h"
#include "run/list_warnings.h"
#include "run/options.h"
#include "run/run_files.h"

namespace badmark {
namespace {

// Why `name` led to no file, as the warnings and diagnostics tell it.
void reportNotFound(RunContext& run, std::string_view source,
                    const std::string& name, const Resolution& found) {
  const std::string reason =
      found.refusal != 0 ? run.platform->describeError(found.refusal) : "";
  tellNotFound(source, name, found, reason, run.deferredLines, run.diagnostics);
}

}  // namespace

BaseFinder::BaseFinder(const Options& options, RunContext& run,
                       MissingLine missing, LockedFile locked)
    : options_(options),
      run_(run),
      platform_(*run.platform),
      missing_(std::move(missing)),
      locked_(std::move(locked)),
      cwd_(platform_.currentDirectory().value),
      wait_(options.lockWait()),
      // A dry run and a check read the bases beside other readers and can
      // write nothing.
      access_(options.dryRun || options.check ? RecordAccess::READ_ONLY
                                              : RecordAccess::READ_WRITE) {}

std::string BaseFinder::listFile(const std::string& name) {
  const Resolution found = resolveExisting(name, options_.drives, cwd_);
  if (!found.hostPath) {
    reportNotFound(run_, "", name, found);
    missing_(0, name, name);
    endRun(EXIT_MISSING_FILE);
  }
  run_.diagnosis.nameFile(escapedBytes(*found.hostPath), name);
  return *found.hostPath;
}

bool BaseFinder::hold(ListedBase& listed, HeldBase& base,
                      SourceLocation where) {
  const std::int32_t lineNumber = listed.lineNumber;
  const std::string& path = listed.line;
  warnBaseLine(lineNumber, path, run_.deferredLines);
  lookForBase(listed, options_, cwd_);
  base.lineNumber = lineNumber;
  base.path = path;
  listed_ = path;
  const std::string indexPath = path + std::string(INDEX_SUFFIX);
  if (!find(lineNumber, path, listed.messageFound, base.host) ||
      !find(lineNumber, indexPath, listed.indexFound, base.indexHost)) {
    skippedMissing_ = true;
    return false;
  }
  base.indexIsMessageFile = sameFileAt(base.host, base.indexHost);
  // A check reports it as a problem of the base; a run refuses before the
  // second open, whose lock would meet the first one's.
  if (base.indexIsMessageFile && !options_.check) {
    refuseIndexAsMessageFile(lineNumber, path, base, where);
    return false;
  }
  if (!open(base.messageFile, lineNumber, path, base.host,
            MESSAGE_RECORD_LENGTH, where)) {
    return false;
  }
  if (!open(base.indexFile, lineNumber, indexPath, base.indexHost,
            INDEX_RECORD_LENGTH, where)) {
    base.messageFile.close();
    return false;
  }
  // Both files are locked now: no writer that takes the lock can change
  // them while they are read through a window.
  const std::size_t window = options_.readAlone ? 0 : READ_WINDOW_BYTES;
  base.messageFile.setReadWindow(window);
  base.indexFile.setReadWindow(window);
  return true;
}

int BaseFinder::status(int done) const {
  // A locked base or an unusable one is the run error a run without
  // --keep-going would have ended with, so each wins over a missing one.
  return skippedLocked_     ? ERR_PERMISSION_DENIED
         : skippedUnusable_ ? ERR_PATH_FILE_ACCESS
         : skippedMissing_  ? EXIT_MISSING_FILE
                            : done;
}

bool BaseFinder::sameFileAt(const std::string& host,
                            const std::string& indexHost) const {
  const SysResult<FileStatus> message = platform_.pathStatus(host);
  const SysResult<FileStatus> index = platform_.pathStatus(indexHost);
  return message.ok() && index.ok() && sameFile(message.value, index.value);
}

// The index is the message file under another name (a link to it, or the
// same file): a mark would write its entry into a message record. The run
// error is that of any path that cannot be the file it must be.
void BaseFinder::refuseIndexAsMessageFile(std::int32_t lineNumber,
                                          const std::string& path,
                                          const HeldBase& base,
                                          const SourceLocation& where) {
  const std::string reason = "is the same file as the message file " +
                             displayQuoted(path) + ", not an index";
  if (!options_.keepGoing) {
    raiseFileFailure(ERR_PATH_FILE_ACCESS, base.indexHost, "open", reason,
                     where);
  }
  skippedUnusable_ = true;
  run_.results.add(baseLineLabel(lineNumber),
                   displayQuoted(path + std::string(INDEX_SUFFIX)) + " " +
                       reason + "; base skipped");
}

// The host path of a base file named by MSGBASES line `lineNumber`, as
// `found`, or its missing-file line, with the path as read, and the end;
// with --keep-going the line and false.
bool BaseFinder::find(std::int32_t lineNumber, const std::string& path,
                      const Resolution& found, std::string& host) {
  if (!found.hostPath) {
    reportNotFound(run_, baseLineLabel(lineNumber), path, found);
    missingBase(lineNumber, path);
    return false;
  }
  run_.diagnosis.nameFile(escapedBytes(*found.hostPath), escapedBytes(path));
  host = *found.hostPath;
  return true;
}

// A file removed since it was found is missing as one never found is
// (opening never brings it back empty). A lock held by another is noted on
// standard error when --keep-going passes the base over.
bool BaseFinder::open(RecordFile& file, std::int32_t lineNumber,
                      const std::string& path, const std::string& host,
                      std::int16_t recordLength, const SourceLocation& where) {
  const RecordFile::IfLocked ifLocked = options_.keepGoing
                                            ? RecordFile::IfLocked::ANSWER
                                            : RecordFile::IfLocked::END_RUN;
  switch (
      file.openIfPresent(host, recordLength, access_, wait_, ifLocked, where)) {
    case RecordFile::OpenResult::OPENED:
      return true;
    case RecordFile::OpenResult::MISSING:
      run_.diagnostics.add(
          baseLineLabel(lineNumber),
          displayQuoted(path) + " (" + escapedBytes(host) +
              ") was removed between the check that it exists and its open");
      missingBase(lineNumber, path);
      skippedMissing_ = true;
      return false;
    case RecordFile::OpenResult::LOCKED:
      break;
  }
  skippedLocked_ = true;
  // A base not walked, as asked: kept with --quiet.
  run_.results.add(baseLineLabel(lineNumber),
                   displayQuoted(path) + " is locked by another process" +
                       waitedFor(wait_) + "; base skipped");
  if (locked_) locked_(lineNumber, listed_, path);
  return false;
}

void BaseFinder::missingBase(std::int32_t lineNumber, const std::string& path) {
  missing_(lineNumber, listed_, path);
  if (!options_.keepGoing) endRun(EXIT_MISSING_FILE);
}

}  // namespace badmark
