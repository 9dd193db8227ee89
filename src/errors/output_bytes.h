#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace badmark {

class Platform;

// Standard output that could not be written: the bytes of every refused
// write (one cut short counts whole); of them, those refused for another
// reason than a reader that left, and the system's reason for the first.
struct OutputLoss {
  std::uint64_t bytes = 0;
  std::uint64_t failedBytes = 0;
  int error = 0;
};

// Writes `bytes` to standard output in one call. A refused write does not
// stop the run: its bytes are added to the run's OutputLoss, which
// --summary shows. A failed write, not a reader that left, makes the end
// of the run say so and fail.
void writeOutput(Platform& platform, std::span<const std::uint8_t> bytes);

// The bytes produced for standard output and not yet written. They are
// collected here and handed on in one write before each change to a file,
// before a report, a prompt or a wait for a lock, at the end of each base
// and at the end of the run, so they leave in the order they were made
// and every byte is out before anything it tells of is done, except while
// held (see MarkHold). A fatal signal writes them before the terminal is
// put back. A failed write loses the bytes, counted as writeOutput counts
// them, and the run goes on.
class CollectedOutput {
 public:
  // Room for what a hold collects: the lines of a batch of marks, 4096 of
  // a few hundred bytes at most.
  static constexpr std::size_t CAPACITY = 2 * 1024 * 1024;

  CollectedOutput() = default;
  CollectedOutput(const CollectedOutput&) = delete;
  // A fresh run's context: the bytes are dropped, the storage (which a
  // signal handler may have been given) stays where it is.
  CollectedOutput& operator=(CollectedOutput&&) noexcept {
    used_.store(0);
    held_ = false;
    return *this;
  }

  // From now on a fatal signal writes what is collected.
  void armFatalSignals(Platform& platform) const;
  // Collects `bytes`, writing what is collected first when they would not
  // fit, held or not; more than the whole capacity goes out at once.
  void add(Platform& platform, std::span<const std::uint8_t> bytes);
  // Writes what is collected, unless held.
  void flush(Platform& platform);
  bool empty() const { return used_.load() == 0; }
  // While held, flush writes nothing.
  void hold() { held_ = true; }
  void release() { held_ = false; }

 private:
  void write(Platform& platform);

  // On the heap, never on a stack, which a fresh context passes through;
  // left unfilled, so that only the room used is ever touched.
  std::unique_ptr<std::uint8_t[]> storage_{new std::uint8_t[CAPACITY]};
  std::span<std::uint8_t> bytes_{storage_.get(), CAPACITY};
  std::atomic<std::size_t> used_{0};
  bool held_ = false;
};

// Holds the fatal signals for its lifetime, so that a caught signal leaves
// the writes made meanwhile whole, and holds standard output with them:
// the line of those writes is collected, and written only once the
// signals are let go. Standard output may block for as long as its reader
// likes (a pipe nobody reads), and a signal must end the run all the same.
// What was collected before is written first, outside the hold.
class MarkHold {
 public:
  MarkHold();
  ~MarkHold();
  MarkHold(const MarkHold&) = delete;
  MarkHold& operator=(const MarkHold&) = delete;
};

// What the run collected, written now (see CollectedOutput).
void flushOutput();
// Writes what the run collected and then `bytes`, in one write: a report
// or a prompt, which leaves at once.
void writeOutputNow(std::span<const std::uint8_t> bytes);

}  // namespace badmark
