#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/exit_statuses.h"

namespace badmark {

struct BaseFacts;

// The JSON keys of the header's four figures, in the order it holds them.
extern const char* const FIGURE_KEYS[4];

// A base as the check names it: its MSGBASES line and the host file.
struct CheckedBase {
  std::int32_t lineNumber;
  std::string line;
  std::string hostPath;
};

// The check's report on one base, as lines of text (each ended by LF) or
// as one JSON object on a line of its own. Names and paths are bytes: the
// text form escapes what a terminal must not see; JSON gives a name as its
// CP437 characters and a path as its bytes, each beside its bytes in hex
// (`name_hex`), as the journal does.
std::string checkReportText(const CheckedBase& base, const BaseFacts& facts);
std::string checkReportJson(const CheckedBase& base, const BaseFacts& facts);

// Writes the report on `base` to standard output, as JSON with `asJson`;
// true when the base has a problem.
bool reportCheckedBase(const CheckedBase& base, const BaseFacts& facts,
                       bool asJson);

// In the JSON form, a file that is missing, so that the report stays JSON
// Lines: {"list":"NITS",...,"missing":true} for a list file (`lineNumber`
// 0), {"line":N,"base":...,"file":...,"missing":true} for a file of the
// base listed as `listed`.
void reportMissingJson(std::int32_t lineNumber, std::string_view listed,
                       std::string_view file);
// Likewise a file of a base passed over as locked by another process:
// {"line":N,"base":...,"file":...,"locked":true}.
void reportLockedJson(std::int32_t lineNumber, std::string_view listed,
                      std::string_view file);

// How a run error ends the JSON form: with one more object,
// {"error":N,"text":...,"line":N,"base":...} naming the base in hand,
// instead of the report line.
class JsonCheckEnd {
 public:
  // The base in hand: its MSGBASES line number and the line.
  void setBase(std::int32_t lineNumber, const std::string& line);
  // Writes run error `number`'s object.
  void writeRunError(std::uint16_t number) const;

 private:
  std::int32_t lineNumber_ = 0;
  std::string line_;
};

}  // namespace badmark
