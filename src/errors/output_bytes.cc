#include "errors/output_bytes.h"

#include <algorithm>
#include <cerrno>

#include "errors/run_context.h"
#include "platform/platform.h"

namespace badmark {

void writeOutput(Platform& platform, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const SysResult<void> written = platform.writeStdout(bytes);
  if (written.ok()) return;
  OutputLoss& loss = runContext().outputLoss;
  loss.bytes += bytes.size();
  // A reader that left (head -1) took what it wanted: nothing failed.
  if (written.error == EPIPE) return;
  if (loss.failedBytes == 0) loss.error = written.error;
  loss.failedBytes += bytes.size();
}

void CollectedOutput::armFatalSignals(Platform& platform) const {
  platform.writeOnFatalSignalFirst(bytes_, used_);
}

void CollectedOutput::add(Platform& platform,
                          std::span<const std::uint8_t> bytes) {
  std::size_t used = used_.load();
  if (bytes.size() > CAPACITY - used) {
    // Held or not: the order of the bytes comes first. A hold starts
    // empty, and what it collects fits the room.
    write(platform);
    used = 0;
  }
  if (bytes.size() > CAPACITY) {
    writeOutput(platform, bytes);
    return;
  }
  std::ranges::copy(bytes, bytes_.begin() + static_cast<std::ptrdiff_t>(used));
  // Counted once stored, so that a signal writes only whole bytes.
  used_.store(used + bytes.size());
}

void CollectedOutput::flush(Platform& platform) {
  if (!held_) write(platform);
}

void CollectedOutput::write(Platform& platform) {
  // Emptied before the write: a signal during it must not write the bytes
  // a second time.
  const std::size_t used = used_.exchange(0);
  if (used > 0) writeOutput(platform, bytes_.first(used));
}

MarkHold::MarkHold() {
  RunContext& run = runContext();
  run.output.flush(*run.platform);
  run.output.hold();
  run.platform->holdFatalSignals();
}

MarkHold::~MarkHold() {
  RunContext& run = runContext();
  // A signal that came meanwhile acts here, and writes what was collected.
  run.platform->releaseFatalSignals();
  run.output.release();
  run.output.flush(*run.platform);
}

void flushOutput() {
  RunContext& run = runContext();
  if (!run.output.empty()) run.output.flush(*run.platform);
}

void writeOutputNow(std::span<const std::uint8_t> bytes) {
  RunContext& run = runContext();
  Platform& platform = *run.platform;
  if (run.output.empty()) {
    writeOutput(platform, bytes);
    return;
  }
  run.output.add(platform, bytes);
  run.output.flush(platform);
}

}  // namespace badmark
