#include "run/driver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errors/error_numbers.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "errors/run_error.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/listed_files.h"
#include "fileio/quoted_text.h"
#include "journal/writer.h"
#include "msgbase/base_check.h"
#include "msgbase/base_scan.h"
#include "msgbase/name_checks.h"
#include "msgbase/name_match.h"
#include "msgbase/name_pattern.h"
#include "platform/platform.h"
#include "run/base_finder.h"
#include "run/check_report.h"
#include "run/console.h"
#include "run/list_warnings.h"
#include "run/options.h"
#include "run/run_figures.h"
#include "run/run_files.h"
#include "run/scan_json.h"
#include "run/scan_lines.h"

namespace badmark {
namespace {

void missingLine(Console& console, std::int32_t lineNumber,
                 const std::string& name) {
  if (lineNumber == 0) {
    console.printText(name + " file missing!", Separator::END_LINE);
    return;
  }
  console.printText(upperCased(name), Separator::NONE);
  console.printText(" file missing!", Separator::END_LINE);
}

// What the run does with each base it holds, as the mode asks, and what
// the mode adds to the end of the run.
class BaseWork : public EndOfRunWriter {
 public:
  // With --json, a run error ends JSON Lines with one more object.
  explicit BaseWork(const Options& options) : quiet_(options.quiet) {
    if (options.json) jsonEnd_.emplace();
  }
  // How a list or base file that is not there is shown: `name`, of the
  // base listed as `listed` (a list file: line 0, listed as its name).
  virtual void missing(std::int32_t lineNumber, const std::string& listed,
                       const std::string& name) = 0;
  // A file of a base passed over as locked: with --json an object too.
  virtual void locked(std::int32_t lineNumber, const std::string& listed,
                      const std::string& name) {
    if (jsonEnd_) reportLockedJson(lineNumber, listed, name);
  }
  // The near misses to gather while NITS is read, when they are used.
  virtual NearMissIndex* nearMisses() { return nullptr; }
  // NITS is read and neither list refused the run: a file the run keeps
  // of its own is made only now, so that no refusal leaves one behind.
  // `files` holds the lines of MSGBASES, each base looked for at its turn
  // unless this looks for them all; `lists` are where the lists were found.
  virtual void listsTaken(RunFiles& /*files*/, const ListHosts& /*lists*/) {}
  // MSGBASES line `lineNumber`, `listed`, before its base is held.
  void baseLine(std::int32_t lineNumber, const std::string& listed) {
    if (jsonEnd_) jsonEnd_->setBase(lineNumber, listed);
  }
  // Walks `base` and closes its files.
  virtual void walk(HeldBase& base, const NameIndex& names) = 0;
  // The status of a run that walked every base it was given.
  virtual int done() const { return EXIT_COMPLETE; }

  bool reportRunError(std::uint16_t number) override {
    if (!jsonEnd_) return false;
    jsonEnd_->writeRunError(number);
    return true;
  }
  bool quiet() const override { return quiet_; }

 private:
  std::optional<JsonCheckEnd> jsonEnd_;
  const bool quiet_;
};

// A marking run, or a dry run that shows the same lines and writes
// nothing: each base's figures and marks on the console, or as JSON Lines
// with --json, counted for --summary and, when marking with --journal,
// recorded before each mark.
class ScanWork final : public BaseWork {
 public:
  ScanWork(const Options& options, Console& console)
      : BaseWork(options),
        options_(options),
        console_(console),
        lines_(console),
        figures_(options.json ? static_cast<ScanOutput&>(json_)
                              : static_cast<ScanOutput&>(lines_)),
        journaling_(journal_, figures_),
        // A dry run writes nothing, so it keeps no journal either.
        journaled_(options.journal && !options.dryRun),
        cwd_(sys().currentDirectory().value) {
    console.clearScreen();
  }

  void beforeEnd() override {
    if (options_.json) json_.warnings();
  }

  std::optional<std::string> lastLine(int status) override {
    if (!options_.summary) return std::nullopt;
    return figures_.summaryLine(status);
  }

  void listsTaken(RunFiles& files, const ListHosts& lists) override {
    if (options_.summary) {
      figures_.setBasesListed(static_cast<std::int64_t>(files.listed.size()));
    }
    if (!journaled_) return;
    const std::string& path = *options_.journal;
    // Before the journal is made: it must be none of the run's files.
    lookForEveryFile(files, lists, options_, cwd_);
    if (const auto label = madeRunFileLabel(path, files, options_, cwd_)) {
      Journal::refuseMakingRunFile(path, *label);
    }
    journal_.open(path);
    journal_.refuseRunFiles(files);
    journal_.start(options_.arguments);
    json_.setRunId(journal_.runId());
  }

  void missing(std::int32_t lineNumber, const std::string& listed,
               const std::string& name) override {
    if (options_.json) {
      json_.warnings();
      reportMissingJson(lineNumber, listed, name);
    } else {
      missingLine(console_, lineNumber, name);
    }
  }

  void locked(std::int32_t lineNumber, const std::string& listed,
              const std::string& name) override {
    if (options_.json) json_.warnings();
    BaseWork::locked(lineNumber, listed, name);
  }

  void walk(HeldBase& base, const NameIndex& names) override {
    figures_.startBase();
    lines_.setBase(base.lineNumber, base.path);
    if (journaled_) {
      journaling_.setBase(base.path, base.host, base.indexHost, cwd_);
    }
    if (options_.json) {
      json_.warnings();
      json_.setBase(base.lineNumber, base.path, base.host, base.indexHost,
                    cwd_);
    }
    ScanOutput& output = journaled_ ? static_cast<ScanOutput&>(journaling_)
                                    : static_cast<ScanOutput&>(figures_);
    scanBase(base.messageFile, base.indexFile, names, output,
             options_.dryRun ? ScanMode::DRY_RUN : ScanMode::MARK);
    figures_.baseDone();
  }

 private:
  const Options& options_;
  Console& console_;
  ScanLines lines_;
  ScanJson json_;
  RunFigures figures_;
  Journal journal_;
  JournalingOutput journaling_;
  const bool journaled_;
  const std::string cwd_;
};

// A check: a report on each base instead of its lines, on a console that
// main gives the plain stream and that is never cleared, so that the
// report goes below what the terminal shows.
class CheckWork final : public BaseWork {
 public:
  CheckWork(const Options& options, Console& console)
      : BaseWork(options), options_(options), console_(console) {}

  void missing(std::int32_t lineNumber, const std::string& listed,
               const std::string& name) override {
    // A JSON report stays JSON Lines: a missing file is an object too.
    if (options_.json) {
      reportMissingJson(lineNumber, listed, name);
    } else {
      missingLine(console_, lineNumber, name);
    }
  }

  NearMissIndex* nearMisses() override { return &nearMisses_; }

  void walk(HeldBase& base, const NameIndex& names) override {
    BaseFacts facts =
        checkBase(base.messageFile, base.indexFile, names, nearMisses_);
    if (base.indexIsMessageFile) {
      facts.problems.insert(facts.problems.begin(),
                            Problem::INDEX_IS_MESSAGE_FILE);
    }
    problems_ |= reportCheckedBase({base.lineNumber, base.path, base.host},
                                   facts, options_.json);
  }

  int done() const override {
    return problems_ ? EXIT_CHECK_PROBLEM : EXIT_COMPLETE;
  }

 private:
  const Options& options_;
  Console& console_;
  NearMissIndex nearMisses_;
  bool problems_ = false;
};

// Warns of a UTF-8 byte order mark at the start of `source`, the list
// `label`; a UTF-16 list refuses the run, as a usage error.
void takeListEncoding(const std::string& label, LineSource& source,
                      RunContext& run) {
  if (tellListEncoding(label, source.encoding(), run.deferredLines,
                       run.results)) {
    endRun(EXIT_USAGE);
  }
}

// Each line is warned about and indexed as it is read: a long list is
// held only once, in the index. With `patterns`, a line that holds *, ? or
// [ is a pattern; one that matches every name refuses the run, as a usage
// error, before any base is opened. Warnings and refusals go to `run`.
NameIndex loadNames(const std::string& hostPath, LockWait wait, bool patterns,
                    NearMissIndex* nearMisses, RunContext& run) {
  NameIndex names;
  bool refused = false;
  DeferredLines& warnings = run.deferredLines;
  LineSource source;
  source.open(hostPath, wait);
  takeListEncoding(NAME_LIST_FILE, source, run);
  std::int32_t line = 1;
  for (; !source.atEnd(); ++line) {
    const std::string name = source.readLine();
    if (patterns && isPatternLine(name)) {
      const NamePattern pattern(name);
      warnPatternLine(line, pattern, names.addPattern(pattern, line), warnings);
      if (pattern.matchesEveryName()) {
        refusePatternLine(line, pattern, run.results);
        refused = true;
      }
      if (nearMisses) nearMisses->addPattern(name, line);
      continue;
    }
    warnNameLine(line, name, names.add(name, line), warnings);
    if (nearMisses) nearMisses->add(name, line);
  }
  source.close();
  if (line == 1) warnEmptyList(NAME_LIST_FILE, warnings);
  if (refused) endRun(EXIT_USAGE);
  return names;
}

std::unique_ptr<BaseWork> workFor(const Options& options, Console& console) {
  if (options.check) return std::make_unique<CheckWork>(options, console);
  return std::make_unique<ScanWork>(options, console);
}

}  // namespace

void runDriver(const Options& options, Console& console) {
  RunContext& run = runContext();
  const std::unique_ptr<BaseWork> work = workFor(options, console);
  const EndOfRunRegistration registered(*work);
  BaseFinder finder(
      options, run,
      [&work](std::int32_t line, const std::string& l, const std::string& n) {
        work->missing(line, l, n);
      },
      [&work](std::int32_t line, const std::string& l, const std::string& n) {
        work->locked(line, l, n);
      });
  const LockWait wait = options.lockWait();

  ListHosts lists;
  lists.names = finder.listFile(NAME_LIST_FILE);
  const NameIndex names(
      loadNames(lists.names, wait, options.patterns, work->nearMisses(), run));

  lists.bases = finder.listFile(BASE_LIST_FILE);
  LineSource bases;
  bases.open(lists.bases, wait);
  takeListEncoding(BASE_LIST_FILE, bases, run);
  // MSGBASES is read once, and stays held shared until every base is
  // walked, so that the bases walked are the ones its lines name.
  RunFiles files;
  files.listed = readBaseList(bases);
  work->listsTaken(files, lists);

  HeldBase base;
  for (ListedBase& listed : files.listed) {
    work->baseLine(listed.lineNumber, listed.line);
    if (!finder.hold(listed, base)) continue;
    run.diagnosis.setActivity(escapedBytes(base.host), "scan");
    work->walk(base, names);
    flushOutput();
    run.diagnosis.setActivity("", "");
  }
  bases.close();
  if (files.listed.empty()) {
    warnEmptyList(BASE_LIST_FILE, run.deferredLines);
  }
  // A base passed over, which may hold more, wins over a check's problems.
  endRun(finder.status(work->done()));
}

}  // namespace badmark
