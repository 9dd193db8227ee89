#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/deferred_lines.h"
#include "errors/open_files.h"
#include "errors/output_bytes.h"
#include "errors/run_diagnosis.h"

namespace badmark {

class Platform;

// What a run's mode adds to every end of the run, wherever it is raised
// from: registered once, by whoever runs the mode.
class EndOfRunWriter {
 public:
  virtual ~EndOfRunWriter() = default;
  // Collects the last of an output with a form of its own (the warnings as
  // JSON), once, before a run error's report.
  virtual void beforeEnd() {}
  // Writes the report of run error `number` in that form; false leaves the
  // plain report line to be written.
  virtual bool reportRunError(std::uint16_t /*number*/) { return false; }
  // The run's last line on standard error, given the exit status: the
  // figures of --summary, or nothing.
  virtual std::optional<std::string> lastLine(int /*status*/) {
    return std::nullopt;
  }
  // --quiet: neither the warnings nor the diagnostics are written.
  virtual bool quiet() const { return false; }
};

// The terminal the run was started from, as the console keeps it: every
// end of the run puts it back, and asks the closing key of a person at it.
class RunTerminal {
 public:
  virtual ~RunTerminal() = default;
  // Puts the terminal back as the run found it; later calls do nothing.
  virtual void restoreTerminal() = 0;
  // A person can answer a prompt: standard input and output are the
  // terminal, and the run is in its foreground.
  virtual bool interactive() const = 0;
  // A notice was just written on standard error, which may have moved the
  // terminal's cursor.
  virtual void noticeWritten() = 0;
};

// The run's only global state: what the end of the run needs, wherever it
// is raised from. Start-up installs it before the driver starts; each test
// starts a fresh one over its own platform.
struct RunContext {
  Platform* platform = nullptr;
  OpenFiles openFiles;
  std::uint16_t errorNumber = 0;
  // Standard output not yet written: every end of the run writes it.
  CollectedOutput output;
  // Registered by the console once it has prepared it, as open files
  // register their close; none for a run that never got so far.
  RunTerminal* terminal = nullptr;
  // Written to standard error by the end of the run, after everything else.
  DeferredLines deferredLines;
  // The file failure behind a run error, and the missing-file lines:
  // written after the warnings.
  RunDiagnosis diagnosis;
  DeferredLines diagnostics;
  // What was asked for and not done (a base skipped as locked, a mark an
  // undo left alone, and why) and the NITS lines that refuse a run: written
  // after the diagnostics, --quiet or not, since they are the run's result.
  DeferredLines results;
  // The mode's part of the end of the run; none for a run that ends
  // before a mode is chosen. Its beforeEnd, once called, is not again.
  EndOfRunWriter* endWriter = nullptr;
  bool endCollected = false;
  // Standard output that was lost; lost by a failed write, it fails the
  // run.
  OutputLoss outputLoss;
};

RunContext& runContext();

// A line for standard error that cannot wait for the end of the run (a
// lock waited for): "badmark: <text>", written at once, after the output
// collected so far; nothing when `quiet` (--quiet).
void noticeNow(std::string_view text, bool quiet);
inline Platform& sys() { return *runContext().platform; }

// Registers `writer` as the end of the run's writer while it lives.
class EndOfRunRegistration {
 public:
  explicit EndOfRunRegistration(EndOfRunWriter& writer) {
    runContext().endWriter = &writer;
  }
  ~EndOfRunRegistration() { runContext().endWriter = nullptr; }
  EndOfRunRegistration(const EndOfRunRegistration&) = delete;
  EndOfRunRegistration& operator=(const EndOfRunRegistration&) = delete;
};

}  // namespace badmark
