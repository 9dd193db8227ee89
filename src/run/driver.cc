#include "run/driver.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/name_list.h"
#include "fileio/probe.h"
#include "fileio/quoted_text.h"
#include "fileio/record_file.h"
#include "msgbase/base_scan.h"
#include "msgbase/name_checks.h"
#include "msgbase/name_match.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/journal.h"
#include "run/list_warnings.h"
#include "run/options.h"
#include "run/run_figures.h"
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

void diagnose(std::string_view source, const std::string& name,
              const Resolution& found) {
  const std::string reason =
      found.refusal != 0 ? sys().describeError(found.refusal) : "";
  diagnoseMissing(source, name, found, reason, runContext().diagnostics);
}

// The host path of a list file, or its missing-file line and the end.
std::string listFile(Console& console, const DriveMap& drives,
                     const std::string& name) {
  const Resolution found = resolveExisting(name, drives);
  if (!found.hostPath) {
    warnResolution("", name, found, runContext().deferredLines);
    diagnose("", name, found);
    missingListFile(console, name);
  }
  runContext().diagnosis.nameFile(escapedBytes(*found.hostPath), name);
  return *found.hostPath;
}

// The host path of a base file named by MSGBASES line `lineNumber`, or its
// missing-file line, with the path as read, and the end.
std::string baseFile(Console& console, const DriveMap& drives,
                     std::int32_t lineNumber, const std::string& path) {
  const Resolution found = resolveExisting(path, drives);
  if (!found.hostPath) {
    const std::string source = "MSGBASES line " + std::to_string(lineNumber);
    warnResolution(source, path, found, runContext().deferredLines);
    diagnose(source, path, found);
    missingBaseFile(console, path);
  }
  runContext().diagnosis.nameFile(escapedBytes(*found.hostPath),
                                  escapedBytes(path));
  return *found.hostPath;
}

NameList loadNames(const std::string& hostPath) {
  NameList names;
  LineSource source;
  source.open(hostPath);
  while (!source.atEnd()) names.add(source.readLine());
  source.close();
  warnNameList(names, runContext().deferredLines);
  return names;
}

// The lines of the base list, counted in a pass of their own so that the
// summary can say how many bases were listed.
std::int64_t countLines(const std::string& hostPath) {
  LineSource source;
  source.open(hostPath);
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
  console.clearScreen();

  // A dry run writes nothing, so it keeps no journal either.
  Journal journal;
  JournalingOutput journaling(journal, figures);
  const bool journaled = options.journal && !options.dryRun;
  ScanOutput& output =
      journaled ? static_cast<ScanOutput&>(journaling) : figures;
  if (journaled) {
    journal.open(*options.journal);
    journal.append(runRecord(options.arguments));
  }

  const NameIndex names(
      loadNames(listFile(console, options.drives, NAME_LIST_FILE)));

  const std::string basesHost =
      listFile(console, options.drives, BASE_LIST_FILE);
  if (options.summary) figures.setBasesListed(countLines(basesHost));
  LineSource bases;
  bases.open(basesHost);

  // A dry run reads the bases beside other readers and can write nothing.
  const RecordAccess access =
      options.dryRun ? RecordAccess::READ_ONLY : RecordAccess::READ_WRITE;
  const ScanMode mode = options.dryRun ? ScanMode::DRY_RUN : ScanMode::MARK;
  RecordFile messageFile;
  RecordFile indexFile;
  for (std::int32_t lineNumber = 1; !bases.atEnd(); ++lineNumber) {
    const std::string messagePath = bases.readLine();
    warnBaseLine(lineNumber, messagePath, runContext().deferredLines);
    const std::string messageHost =
        baseFile(console, options.drives, lineNumber, messagePath);
    const std::string indexHost = baseFile(console, options.drives, lineNumber,
                                           messagePath + INDEX_SUFFIX);
    messageFile.open(messageHost, MESSAGE_RECORD_LENGTH, access);
    indexFile.open(indexHost, INDEX_RECORD_LENGTH, access);
    figures.startBase();
    journaling.setBase(messagePath, messageHost, indexHost);
    runContext().diagnosis.setActivity(escapedBytes(messageHost), "scan");
    scanBase(messageFile, indexFile, names, output, mode);
    runContext().diagnosis.setActivity("", "");
    figures.baseDone();
  }
  messageFile.close();
  indexFile.close();
  bases.close();
  endRun(EXIT_COMPLETE);
}

}  // namespace badmark
