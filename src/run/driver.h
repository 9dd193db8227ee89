#pragma once

namespace badmark {

// The whole job: loads the names, then scans every base listed, in order.
// Never returns; every end goes through endRun or raiseRunError.
[[noreturn]] void runDriver();

}  // namespace badmark
