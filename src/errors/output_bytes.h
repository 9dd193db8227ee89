#pragma once

#include <cstdint>
#include <span>

namespace badmark {

class Platform;

// Standard output that could not be written: the bytes of every refused
// write (one cut short counts whole) and the system's reason for the first.
struct OutputLoss {
  std::uint64_t bytes = 0;
  int error = 0;
};

// Writes `bytes` to standard output in one call. A refused write does not
// stop the run: its bytes are added to the run's OutputLoss, which
// --summary shows and which fails a check or an undo at its end.
void writeOutput(Platform& platform, std::span<const std::uint8_t> bytes);

// The program's output contract: every byte of standard output leaves at
// the moment it is produced, in a write of its own. So the run's lines and
// a run-error report interleave exactly in the order they were made, and a
// run that dies mid-way has shown every byte it produced. A lost byte is
// counted as writeOutput counts it.
void writeOutputBytes(Platform& platform, std::span<const std::uint8_t> bytes);

}  // namespace badmark
