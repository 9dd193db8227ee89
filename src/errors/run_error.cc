#include "errors/run_error.h"

#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/exit_statuses.h"
#include "errors/hex_digits.h"
#include "errors/output_bytes.h"
#include "errors/run_context.h"
#include "errors/source_files.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// Room for the longest report; built without the heap, so that a run
// ending because memory is used up still reports it.
class ReportText {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (size_ < bytes_.size()) bytes_[size_++] = static_cast<std::uint8_t>(c);
    }
  }
  void addHex4(std::uint32_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      add(std::string_view(&UPPER_HEX_DIGITS[(value >> shift) & 0xF], 1));
    }
  }
  std::span<const std::uint8_t> bytes() const {
    return std::span(bytes_).first(size_);
  }

 private:
  std::array<std::uint8_t, 128> bytes_{};
  std::size_t size_ = 0;
};

void writeText(std::string_view text) {
  ReportText out;
  out.add(text);
  writeOutputNow(out.bytes());
}

void writeReport(std::uint16_t number, const SourceLocation& where) {
  ReportText report;
  report.add("\r\n");
  report.add(errorText(number));
  report.add(" in module FELDOR15 at address ");
  report.addHex4(sourceFileNumber(where.file_name()));
  report.add(":");
  report.addHex4(where.line() & 0xFFFF);
  report.add("\r\n");
  writeOutputNow(report.bytes());
}

// Only a person at a terminal is asked; a run from cron or with its input
// redirected never waits. Whatever ends the wait (a key, the end of input,
// a refusal) ends it.
void closingPrompt(const RunContext& run) {
  if (run.errorNumber == 0 || run.terminal == nullptr ||
      !run.terminal->interactive()) {
    return;
  }
  writeText("\r\nHit any key to return to system");
  run.platform->readKeyRaw();
  writeText("\r\n");
}

// The mode's last output, collected once: a run error raised while it is
// collected ends without it.
void collectLast(RunContext& run) {
  if (run.endWriter == nullptr || std::exchange(run.endCollected, true)) return;
  run.endWriter->beforeEnd();
}

void restoreTerminal(RunContext& run) {
  if (run.terminal != nullptr) run.terminal->restoreTerminal();
}

// A number that no exit status can carry must not end as a success.
int exitStatusFor(std::uint16_t number) {
  return number >= 1 && number <= 255 ? number : 255;
}

[[noreturn]] void endSteps(RunContext& run, int status) {
  Platform& platform = *run.platform;
  run.openFiles.closeAll();
  // A run error raised inside a mark leaves the signals held; one that
  // came meanwhile ends the process now, with the files closed. The
  // output held with them is written from here on.
  platform.releaseFatalSignals();
  run.output.release();
  closingPrompt(run);
  restoreTerminal(run);
  flushOutput();
  // Output that failed to be written, whatever the run was for, is a run
  // that did not do all it was asked; a run error's own status stands.
  if (const OutputLoss& loss = run.outputLoss; loss.failedBytes > 0) {
    run.results.add("", "write error: " + platform.describeError(loss.error) +
                            " (" + std::to_string(loss.failedBytes) +
                            " bytes of standard output lost)");
    if (run.errorNumber == 0) status = EXIT_OUTPUT_LOST;
  }
  // After everything else, so that these lines never disturb the screen.
  if (run.endWriter == nullptr || !run.endWriter->quiet()) {
    run.deferredLines.writeTo(platform);
    run.diagnostics.writeTo(platform);
  }
  run.results.writeTo(platform);
  std::optional<std::string> last;
  if (run.endWriter != nullptr) last = run.endWriter->lastLine(status);
  if (last) {
    std::string& line = *last;
    if (run.outputLoss.bytes > 0) {
      line +=
          ", output lost " + std::to_string(run.outputLoss.bytes) + " bytes";
    }
    platform.writeStderr(textBytes(line + "\n"));
  }
  platform.exit(status);
  std::abort();  // a platform whose exit returned
}

// The line naming the file failure behind run error `number`, when one
// was noted. Memory used up must not stop the end of the run.
void addDiagnosis(RunContext& run, std::uint16_t number) {
  try {
    std::string directory;
    if (const SysResult<std::string> cwd = run.platform->currentDirectory();
        cwd.ok()) {
      directory = cwd.value;
    }
    if (const auto line = run.diagnosis.line(number, directory)) {
      run.diagnostics.add("", *line);
    }
  } catch (const std::bad_alloc&) {
  }
  run.diagnosis.clear();
}

}  // namespace

void raiseRunError(std::uint16_t number, SourceLocation where) {
  RunContext& run = runContext();
  run.errorNumber = number;
  addDiagnosis(run, number);
  // The report and the prompt are plain terminal output: they start at the
  // console's cursor and need the whole screen and autowrap back.
  restoreTerminal(run);
  try {
    collectLast(run);
  } catch (const std::bad_alloc&) {
  }
  bool reported = false;
  if (EndOfRunWriter* writer = run.endWriter) {
    try {
      reported = writer->reportRunError(number);
    } catch (const std::bad_alloc&) {
    }
  }
  if (!reported) writeReport(number, where);
  endSteps(run, exitStatusFor(number));
}

void endRun(int status) {
  RunContext& run = runContext();
  run.errorNumber = 0;
  collectLast(run);
  endSteps(run, status);
}

}  // namespace badmark
