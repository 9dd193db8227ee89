#include "run/driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/probe.h"
#include "fileio/quoted_text.h"
#include "fileio/record_file.h"
#include "msgbase/base_check.h"
#include "msgbase/base_scan.h"
#include "msgbase/name_checks.h"
#include "msgbase/name_match.h"
#include "msgbase/records.h"
#include "platform/platform.h"
#include "run/check_report.h"
#include "run/console.h"
#include "run/journal.h"
#include "run/list_warnings.h"
#include "run/options.h"
#include "run/run_figures.h"
#include "run/run_files.h"
#include "run/scan_lines.h"

namespace badmark {
namespace {

const std::string NAME_LIST_FILE = "NITS";
const std::string BASE_LIST_FILE = "MSGBASES";
const std::string INDEX_SUFFIX = ".ndx";

// A check's JSON report stays JSON Lines: a missing file is an object too.
bool jsonReport(const Options& options) {
  return options.check && options.json;
}

[[noreturn]] void missingListFile(Console& console, const Options& options,
                                  const std::string& name) {
  if (jsonReport(options)) {
    reportMissingJson(0, name, name);
  } else {
    console.printText(name + " file missing!", Separator::END_LINE);
  }
  endRun(EXIT_MISSING_FILE);
}

// `path` is a file of the base listed as `listed`.
void missingBaseLine(Console& console, const Options& options,
                     std::int32_t lineNumber, const std::string& listed,
                     const std::string& path) {
  if (jsonReport(options)) {
    reportMissingJson(lineNumber, listed, path);
    return;
  }
  console.printText(upperCased(path), Separator::NONE);
  console.printText(" file missing!", Separator::END_LINE);
}

void diagnose(std::string_view source, const std::string& name,
              const Resolution& found) {
  const std::string reason =
      found.refusal != 0 ? sys().describeError(found.refusal) : "";
  diagnoseMissing(source, name, found, reason, runContext().diagnostics);
}

// The host path of a list file, or its missing-file line and the end.
std::string listFile(Console& console, const Options& options,
                     const std::string& workingDirectory,
                     const std::string& name) {
  const Resolution found =
      resolveExisting(name, options.drives, workingDirectory);
  if (!found.hostPath) {
    warnResolution("", name, found, runContext().deferredLines);
    diagnose("", name, found);
    missingListFile(console, options, name);
  }
  runContext().diagnosis.nameFile(escapedBytes(*found.hostPath), name);
  return *found.hostPath;
}

std::string baseSource(std::int32_t lineNumber) {
  return "MSGBASES line " + std::to_string(lineNumber);
}

// The host path of a base file named by MSGBASES line `lineNumber`, or its
// missing-file line, with the path as read, and the end; with --keep-going
// the line and nothing.
std::optional<std::string> baseFile(Console& console, const Options& options,
                                    const std::string& workingDirectory,
                                    std::int32_t lineNumber,
                                    const std::string& listed,
                                    const std::string& path) {
  const Resolution found =
      resolveExisting(path, options.drives, workingDirectory);
  if (!found.hostPath) {
    warnResolution(baseSource(lineNumber), path, found,
                   runContext().deferredLines);
    diagnose(baseSource(lineNumber), path, found);
    missingBaseLine(console, options, lineNumber, listed, path);
    if (!options.keepGoing) endRun(EXIT_MISSING_FILE);
    return std::nullopt;
  }
  runContext().diagnosis.nameFile(escapedBytes(*found.hostPath),
                                  escapedBytes(path));
  return found.hostPath;
}

// What --keep-going passed over.
struct Skipped {
  bool missing = false;
  bool locked = false;
};

// Opens `file` at `host`. A file removed since it was found is missing as
// one never found is (opening never brings it back empty): its line, then
// the end, or with --keep-going the next base. A lock held by another ends
// the run with 70, or, with --keep-going, is noted on standard error.
// Answers whether the file is open.
bool openBaseFile(Console& console, RecordFile& file, const std::string& host,
                  std::int16_t recordLength, const Options& options,
                  std::int32_t lineNumber, const std::string& listed,
                  const std::string& path, Skipped& skipped) {
  // A dry run and a check read the bases beside other readers and can
  // write nothing.
  const RecordAccess access = options.dryRun || options.check
                                  ? RecordAccess::READ_ONLY
                                  : RecordAccess::READ_WRITE;
  const RecordFile::IfLocked ifLocked = options.keepGoing
                                            ? RecordFile::IfLocked::ANSWER
                                            : RecordFile::IfLocked::END_RUN;
  switch (file.openIfPresent(host, recordLength, access, options.lockWait(),
                             ifLocked)) {
    case RecordFile::OpenResult::OPENED:
      return true;
    case RecordFile::OpenResult::MISSING:
      runContext().diagnostics.add(
          baseSource(lineNumber),
          displayQuoted(path) + " (" + escapedBytes(host) +
              ") was removed between the check that it exists and its open");
      missingBaseLine(console, options, lineNumber, listed, path);
      if (!options.keepGoing) endRun(EXIT_MISSING_FILE);
      skipped.missing = true;
      return false;
    case RecordFile::OpenResult::LOCKED:
      break;
  }
  skipped.locked = true;
  // A base not marked, as asked: kept with --quiet.
  runContext().results.add(
      baseSource(lineNumber),
      displayQuoted(path) + " is locked by another process; base skipped");
  return false;
}

// Each line is warned about and indexed as it is read: a long list is
// held only once, in the index.
NameIndex loadNames(const std::string& hostPath, LockWait wait,
                    NearMissIndex* nearMisses) {
  NameIndex names;
  LineSource source;
  source.open(hostPath, wait);
  for (std::int32_t line = 1; !source.atEnd(); ++line) {
    const std::string name = source.readLine();
    warnNameLine(line, name, names.add(name, line), runContext().deferredLines);
    if (nearMisses) nearMisses->add(name, line);
  }
  source.close();
  return names;
}

// The lines of the base list, counted in a pass of their own so that the
// summary can say how many bases were listed.
std::int64_t countLines(const std::string& hostPath, LockWait wait) {
  LineSource source;
  source.open(hostPath, wait);
  std::int64_t count = 0;
  for (; !source.atEnd(); ++count) source.readLine();
  source.close();
  return count;
}

}  // namespace

void runDriver(const Options& options, Console& console) {
  runContext().quiet = options.quiet;
  ScanLines lines(console);
  RunFigures figures(lines);
  if (options.summary) {
    runContext().lastLine = [&figures](int status) {
      return figures.summaryLine(status);
    };
  }
  // A check's report goes below what the terminal shows, on a console that
  // main gives the plain stream.
  if (!options.check) console.clearScreen();
  std::optional<JsonCheckEnd> jsonEnd;
  if (jsonReport(options)) jsonEnd.emplace();

  const LockWait wait = options.lockWait();
  // Where a DOS name rooted without a drive letter starts; none known
  // leaves such names absent.
  const std::string cwd = sys().currentDirectory().value;

  // A dry run writes nothing, so it keeps no journal either.
  Journal journal;
  JournalingOutput journaling(journal, figures);
  const bool journaled = options.journal && !options.dryRun;
  ScanOutput& output =
      journaled ? static_cast<ScanOutput&>(journaling) : figures;
  if (journaled) {
    journal.open(*options.journal);
    journal.refuseRunFiles(findRunFiles(options, cwd));
    journal.start(options.arguments);
  }
  NearMissIndex nearMisses;
  const NameIndex names(
      loadNames(listFile(console, options, cwd, NAME_LIST_FILE), wait,
                options.check ? &nearMisses : nullptr));

  const std::string basesHost = listFile(console, options, cwd, BASE_LIST_FILE);
  if (options.summary) figures.setBasesListed(countLines(basesHost, wait));
  LineSource bases;
  bases.open(basesHost, wait);

  // A dry run reads the bases beside other readers and can write nothing.
  const ScanMode mode = options.dryRun ? ScanMode::DRY_RUN : ScanMode::MARK;
  RecordFile messageFile;
  RecordFile indexFile;
  Skipped skipped;
  bool problems = false;
  for (std::int32_t lineNumber = 1; !bases.atEnd(); ++lineNumber) {
    const std::string messagePath = bases.readLine();
    const std::string indexPath = messagePath + INDEX_SUFFIX;
    if (jsonEnd) jsonEnd->setBase(lineNumber, messagePath);
    warnBaseLine(lineNumber, messagePath, runContext().deferredLines);
    const std::optional<std::string> messageHost =
        baseFile(console, options, cwd, lineNumber, messagePath, messagePath);
    const std::optional<std::string> indexHost =
        messageHost ? baseFile(console, options, cwd, lineNumber, messagePath,
                               indexPath)
                    : std::nullopt;
    if (!indexHost) {
      skipped.missing = true;
      continue;
    }
    if (!openBaseFile(console, messageFile, *messageHost, MESSAGE_RECORD_LENGTH,
                      options, lineNumber, messagePath, messagePath, skipped)) {
      continue;
    }
    if (!openBaseFile(console, indexFile, *indexHost, INDEX_RECORD_LENGTH,
                      options, lineNumber, messagePath, indexPath, skipped)) {
      messageFile.close();
      continue;
    }
    figures.startBase();
    if (journaled)
      journaling.setBase(messagePath, *messageHost, *indexHost, cwd);
    runContext().diagnosis.setActivity(escapedBytes(*messageHost), "scan");
    if (options.check) {
      problems |= reportCheckedBase(
          {lineNumber, messagePath, *messageHost},
          checkBase(messageFile, indexFile, names, nearMisses), options.json);
    } else {
      scanBase(messageFile, indexFile, names, output, mode);
    }
    runContext().diagnosis.setActivity("", "");
    figures.baseDone();
  }
  messageFile.close();
  indexFile.close();
  bases.close();
  // A locked base is the run error a run without --keep-going would have
  // ended with, so it wins over a missing one; both win over a check's
  // problems, since a base not checked may hold more.
  endRun(skipped.locked    ? ERR_PERMISSION_DENIED
         : skipped.missing ? EXIT_MISSING_FILE
         : problems        ? EXIT_CHECK_PROBLEM
                           : EXIT_COMPLETE);
}

}  // namespace badmark
