#pragma once

namespace badmark {

class Console;
class Platform;
struct Options;

// -C DIR: makes DIR the working directory, before any file is opened. A DIR
// that cannot be entered is a usage error: one line on standard error and
// exit 2, through the platform, as the run does not exist yet.
void enterRunDirectory(const Options& options, Platform& platform);

// The steps before the driver, the same for a run and for a test: installs
// a fresh run context over `platform`, prepares the terminal through
// `console` (which then owns putting it back at every end, and says whether
// a person is there to prompt) and makes used-up memory a run error.
void startUp(Platform& platform, Console& console);

}  // namespace badmark
