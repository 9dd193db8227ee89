#pragma once

#include <cstdint>
#include <span>

namespace badmark {

class Platform;

// The program's output contract: every byte of standard output leaves at
// the moment it is produced, in a write of its own. So the run's lines and
// a run-error report interleave exactly in the order they were made, and a
// run that dies mid-way has shown every byte it produced. A lost byte goes
// unnoticed.
void writeOutputBytes(Platform& platform, std::span<const std::uint8_t> bytes);

}  // namespace badmark
