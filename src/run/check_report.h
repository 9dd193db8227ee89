#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/exit_statuses.h"

namespace badmark {

struct BaseFacts;

// A base as the check names it: its MSGBASES line and the host file.
struct CheckedBase {
  std::int32_t lineNumber;
  std::string line;
  std::string hostPath;
};

// The check's report on one base, as lines of text (each ended by LF) or
// as one JSON object on a line of its own. Names and paths are bytes: the
// text form escapes what a terminal must not see, and JSON gives each byte
// as the character of the same number (U+0000 to U+00FF).
std::string checkReportText(const CheckedBase& base, const BaseFacts& facts);
std::string checkReportJson(const CheckedBase& base, const BaseFacts& facts);

// Writes the report on `base` to standard output, as JSON with `asJson`;
// true when the base has a problem.
bool reportCheckedBase(const CheckedBase& base, const BaseFacts& facts,
                       bool asJson);

// In the JSON form, a file that is missing, so that the report stays JSON
// Lines: {"list":"NITS","missing":true} for a list file (`lineNumber` 0),
// {"line":N,"base":...,"missing":true} for a base file.
void reportMissingJson(std::int32_t lineNumber, std::string_view name);

}  // namespace badmark
