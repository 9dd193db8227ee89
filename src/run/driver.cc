#include "run/driver.h"

#include <cstdint>
#include <string>

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/probe.h"
#include "fileio/record_file.h"
#include "msgbase/base_check.h"
#include "msgbase/base_scan.h"
#include "msgbase/name_checks.h"
#include "msgbase/name_match.h"
#include "run/check_report.h"
#include "run/console.h"
#include "run/list_warnings.h"
#include "run/options.h"
#include "run/scan_lines.h"

namespace badmark {
namespace {

const std::string NAME_LIST_FILE = "NITS";
const std::string BASE_LIST_FILE = "MSGBASES";
const std::string INDEX_SUFFIX = ".ndx";
constexpr std::int16_t MESSAGE_RECORD_LENGTH = 128;
constexpr std::int16_t INDEX_RECORD_LENGTH = 4;

[[noreturn]] void missingListFile(Console& console, const std::string& name) {
  console.printText(name + " file missing!", Separator::END_LINE);
  endRun(EXIT_MISSING_FILE);
}

[[noreturn]] void missingBaseFile(Console& console, const std::string& path) {
  console.printText(upperCased(path), Separator::NONE);
  console.printText(" file missing!", Separator::END_LINE);
  endRun(EXIT_MISSING_FILE);
}

// The host path of a list file, or its missing-file line and the end.
std::string listFile(Console& console, const DriveMap& drives,
                     const std::string& name) {
  const Resolution found = resolveExisting(name, drives);
  if (!found.hostPath) {
    warnResolution("", name, found, runContext().deferredLines);
    missingListFile(console, name);
  }
  return *found.hostPath;
}

// The host path of a base file named by MSGBASES line `lineNumber`, or its
// missing-file line, with the path as read, and the end.
std::string baseFile(Console& console, const DriveMap& drives,
                     std::int32_t lineNumber, const std::string& path) {
  const Resolution found = resolveExisting(path, drives);
  if (!found.hostPath) {
    warnResolution("MSGBASES line " + std::to_string(lineNumber), path, found,
                   runContext().deferredLines);
    missingBaseFile(console, path);
  }
  return *found.hostPath;
}

// Each line is warned about and indexed as it is read: a long list is
// held only once, in the index.
NameIndex loadNames(const std::string& hostPath, NearMissIndex* nearMisses) {
  NameIndex names;
  LineSource source;
  source.open(hostPath);
  for (std::int32_t line = 1; !source.atEnd(); ++line) {
    const std::string name = source.readLine();
    warnNameLine(line, name, names.add(name, line), runContext().deferredLines);
    if (nearMisses) nearMisses->add(name, line);
  }
  source.close();
  return names;
}

}  // namespace

void runDriver(const Options& options, Console& console) {
  // The check's report is plain lines on standard output, not the screen.
  if (options.check) {
    console.restoreTerminal();
  } else {
    console.clearScreen();
  }

  NearMissIndex nearMisses;
  const NameIndex names(
      loadNames(listFile(console, options.drives, NAME_LIST_FILE),
                options.check ? &nearMisses : nullptr));

  LineSource bases;
  bases.open(listFile(console, options.drives, BASE_LIST_FILE));

  // A dry run reads the bases beside other readers and can write nothing.
  const RecordAccess access = options.dryRun || options.check
                                  ? RecordAccess::READ_ONLY
                                  : RecordAccess::READ_WRITE;
  const ScanMode mode = options.dryRun ? ScanMode::DRY_RUN : ScanMode::MARK;
  ScanLines lines(console);
  RecordFile messageFile;
  RecordFile indexFile;
  bool problems = false;
  for (std::int32_t lineNumber = 1; !bases.atEnd(); ++lineNumber) {
    const std::string messagePath = bases.readLine();
    warnBaseLine(lineNumber, messagePath, runContext().deferredLines);
    const std::string messageHost =
        baseFile(console, options.drives, lineNumber, messagePath);
    const std::string indexHost = baseFile(console, options.drives, lineNumber,
                                           messagePath + INDEX_SUFFIX);
    messageFile.open(messageHost, MESSAGE_RECORD_LENGTH, access);
    indexFile.open(indexHost, INDEX_RECORD_LENGTH, access);
    if (options.check) {
      problems |= reportCheckedBase(
          {lineNumber, messagePath, messageHost},
          checkBase(messageFile, indexFile, names, nearMisses), options.json);
    } else {
      scanBase(messageFile, indexFile, names, lines, mode);
    }
  }
  messageFile.close();
  indexFile.close();
  bases.close();
  endRun(problems ? EXIT_CHECK_PROBLEM : EXIT_COMPLETE);
}

}  // namespace badmark
