#pragma once

#include <cstdint>
#include <string>

namespace badmark {

class DeferredLines;

// The line of "NITS" at `position`, as the list is read, when it can never
// match or matches more than it seems to: an LF inside, empty, lower-case
// letters, a trailing blank, longer than a name field, listed before
// (`repeats` is the line it repeats, or 0 when it is listed for the first
// time). One line each into `out`.
void warnNameLine(std::int32_t position, const std::string& name,
                  std::int32_t repeats, DeferredLines& out);

}  // namespace badmark
