#pragma once

#include <cstdint>
#include <string>

namespace badmark {

class DeferredLines;
class NamePattern;

// The line of "NITS" at `position`, as the list is read, when it can never
// match or matches more than it seems to: an LF inside, empty, lower-case
// letters, a trailing blank, longer than a name field, listed before
// (`repeats` is the line it repeats, or 0 when it is listed for the first
// time). One line each into `out`.
void warnNameLine(std::int32_t position, const std::string& name,
                  std::int32_t repeats, DeferredLines& out);
// The same for a line read as a pattern: one that cannot be read, and one
// that can never match, for case, a trailing blank or its length.
void warnPatternLine(std::int32_t position, const NamePattern& pattern,
                     std::int32_t repeats, DeferredLines& out);
// Why a run refuses line `position`, a pattern that matches every name.
void refusePatternLine(std::int32_t position, const NamePattern& pattern,
                       DeferredLines& out);

}  // namespace badmark
