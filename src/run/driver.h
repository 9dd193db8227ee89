#pragma once

namespace badmark {

class Console;
struct Options;

// The whole job: loads the names, then scans every base listed, in order,
// as `options` ask, showing everything through `console`. Never returns;
// every end goes through endRun or raiseRunError.
[[noreturn]] void runDriver(const Options& options, Console& console);

}  // namespace badmark
