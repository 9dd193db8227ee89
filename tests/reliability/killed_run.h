#pragma once

// A board run in a forked child killed at a chosen file call. It forks, so
// it stays out of board.cc, which the Windows build compiles.

#include <cstddef>

#include "reliability/board.h"
#include "run/options.h"

namespace badmark::testing {

// Runs the board with `options` in a child killed by SIGKILL just before
// its `callNumber`-th file call; the signal that ended the child, or 0 when
// it was not killed.
int runKilledAt(const TempDir& dir, std::size_t callNumber,
                const Options& options = {});

}  // namespace badmark::testing
