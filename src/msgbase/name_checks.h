#pragma once

#include <cstdint>
#include <string>

namespace badmark {

class DeferredLines;
class NameList;

// The names of "NITS", at positions 1 to count, that can never match or
// that match more than they seem to: an LF inside, empty, lower-case
// letters, a trailing blank, longer than a name field, listed before. One
// line each into `out`.
void warnNameList(const NameList& names, DeferredLines& out);
// The same for the one line at `position`, as a list is read: `repeats` is
// the line it repeats, or 0 when it is listed for the first time.
void warnNameLine(std::int32_t position, const std::string& name,
                  std::int32_t repeats, DeferredLines& out);

}  // namespace badmark
