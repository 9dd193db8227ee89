#pragma once

namespace badmark {

class Console;
class Platform;

// The steps before the driver, the same for a run and for a test: installs
// a fresh run context over `platform`, fixes whether the run is
// interactive, prepares the terminal through `console` (which then owns
// putting it back at every end) and makes used-up memory a run error.
void startUp(Platform& platform, Console& console);

}  // namespace badmark
