#include "errors/run_error.h"

#include <cstdlib>
#include <string>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "errors/source_files.h"
#include "platform/platform.h"
#include "run/console.h"

namespace badmark {
namespace {

void appendHex4(std::string& out, std::uint32_t value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out.push_back(DIGITS[(value >> shift) & 0xF]);
  }
}

void writeReport(std::uint16_t number, const SourceLocation& where) {
  std::string report = "\r\n";
  report += errorText(number);
  report += " in module FELDOR15 at address ";
  appendHex4(report, sourceFileNumber(where.file_name()));
  report += ':';
  appendHex4(report, where.line() & 0xFFFF);
  report += "\r\n";
  // Byte by byte, like the console's own bytes, so that the two interleave
  // in the order they were produced.
  for (char c : report) {
    const auto byte = static_cast<std::uint8_t>(c);
    sys().writeStdout(std::span<const std::uint8_t>(&byte, 1));
  }
}

void restoreTerminal() {
  if (Console* console = runContext().console) console->restoreTerminal();
}

[[noreturn]] void endSteps(int status) {
  RunContext& run = runContext();
  run.openFiles.closeAll();
  restoreTerminal();
  run.warnings.writeTo(sys());
  sys().exit(status);
  std::abort();  // a platform whose exit returned
}

}  // namespace

void raiseRunError(std::uint16_t number, SourceLocation where) {
  runContext().errorNumber = number;
  // The report and the prompt are plain terminal output: they need the
  // whole screen and autowrap back, not the console's window.
  restoreTerminal();
  writeReport(number, where);
  endSteps(number);
}

void endRun(int status) {
  runContext().errorNumber = 0;
  endSteps(status);
}

}  // namespace badmark
