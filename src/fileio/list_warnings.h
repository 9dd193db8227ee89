#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/path_resolution.h"

namespace badmark {

class NameList;
class Platform;

// Warnings about the list files, gathered during the run and written to
// standard error only once the run has ended, so that they never disturb
// the screen. Each is one line "badmark: <source>: <text>".
class Warnings {
 public:
  // `source` names the line ("NITS line 3"); when empty, the line is
  // "badmark: <text>".
  void add(std::string_view source, std::string_view text);
  const std::vector<std::string>& lines() const { return lines_; }
  // Every warning in the order added, each ended by LF.
  void writeTo(Platform& platform) const;

 private:
  std::vector<std::string> lines_;
};

// `bytes` in double quotes, safe on any terminal: control bytes, DEL, the
// bytes above 0x7F and the quote itself appear as \xHH. A long text is cut
// after QUOTED_LENGTH bytes and "..." follows the closing quote.
inline constexpr std::size_t QUOTED_LENGTH = 60;
std::string displayQuoted(std::string_view bytes);

// The names of "NITS", at positions 1 to count, that can never match or
// that match more than they seem to: an LF inside, empty, lower-case
// letters, a trailing blank, longer than a name field, listed before.
void warnNameList(const NameList& names, Warnings& out);
// A line of "MSGBASES" that holds an LF.
void warnBaseLine(std::int32_t lineNumber, const std::string& line,
                  Warnings& out);
// Why `name` led to no file, when the reason is worth telling: several
// entries matched, or its drive has no mapping. Otherwise adds nothing.
void warnResolution(std::string_view source, const std::string& name,
                    const Resolution& found, Warnings& out);

}  // namespace badmark
