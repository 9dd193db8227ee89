#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "errors/deferred_lines.h"
#include "errors/open_files.h"
#include "errors/output_bytes.h"
#include "errors/run_diagnosis.h"

namespace badmark {

class Platform;

// The run's only global state: what the end of the run needs, wherever it
// is raised from. Start-up installs it before the driver starts; each test
// starts a fresh one over its own platform.
struct RunContext {
  Platform* platform = nullptr;
  OpenFiles openFiles;
  std::uint16_t errorNumber = 0;
  // Standard output not yet written: every end of the run writes it.
  CollectedOutput output;
  bool interactive = false;
  // Puts the terminal back as the run found it: registered by whoever
  // changed it, as open files register their close. Safe to call twice.
  std::function<void()> restoreTerminal;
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
  // Neither the warnings nor the diagnostics are written, nor notices.
  bool quiet = false;
  // Called after a notice is written, so that a screen drawn on the same
  // terminal goes on below it rather than over it.
  std::function<void()> afterNotice;
  // Writes the report of a run error in place of the report line, where
  // the output has a form of its own (a check's JSON).
  std::function<void(std::uint16_t number)> reportRunError;
  // Collects the last of such a form's output (the warnings as JSON) at
  // every end of the run, before a run error's report.
  std::function<void()> beforeEnd;
  // The run's last line on standard error, given the exit status; set by
  // whoever keeps the run's figures (--summary).
  std::function<std::string(int status)> lastLine;
  // Standard output that was lost; lost by a failed write, it fails the
  // run.
  OutputLoss outputLoss;
};

RunContext& runContext();

// A line for standard error that cannot wait for the end of the run (a
// lock waited for): "badmark: <text>", written at once, after the output
// collected so far; nothing with --quiet.
void noticeNow(std::string_view text);
inline Platform& sys() { return *runContext().platform; }

}  // namespace badmark
