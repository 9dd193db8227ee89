#pragma once

namespace badmark {

class DeferredLines;
class NameList;

// The names of "NITS", at positions 1 to count, that can never match or
// that match more than they seem to: an LF inside, empty, lower-case
// letters, a trailing blank, longer than a name field, listed before. One
// line each into `out`.
void warnNameList(const NameList& names, DeferredLines& out);

}  // namespace badmark
