/*
 * Turns oddities in the list files into one-line texts, which a Warnings object keeps in order
 * until writeTo sends them to standard error. The warn functions look at names, lines and
 * resolutions already read, append through Warnings::add and change nothing else, so a warning
 * never affects what is matched or opened. Bytes taken from a list line pass through escaped,
 * directly or by way of displayQuoted, before they enter a text.
 */
#include "fileio/list_warnings.h"

#include <unordered_map>

#include "fileio/ascii_case.h"
#include "fileio/name_list.h"
#include "msgbase/records.h"
#include "platform/platform.h"

namespace badmark {
namespace {

// A name longer than a message's name field never equals one.
constexpr std::size_t NAME_FIELD_LENGTH =
    MessageHeaderRecord::NAME_FIELD_LENGTH;

const char* const LF_TEXT =
    " holds an LF; lines end at CR or CR LF, so a file with LF line ends "
    "is read as one line";

std::string escaped(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Unsigned first: where char is signed, a byte such as 0xE4 would be negative and its shifted
    // value no valid index into DIGITS.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"') {
      out.push_back(c);
      continue;
    }
    out += "\\x";
    out.push_back(DIGITS[byte >> 4]);
    out.push_back(DIGITS[byte & 0xF]);
  }
  return out;
}

// Compared as written against upper-cased fields, such a name never
// matches.
bool holdsLowerCase(std::string_view name) {
  for (const char c : name) {
    if (upperAscii(c) != c) return true;
  }
  return false;
}

std::string lineOf(std::string_view file, std::int32_t lineNumber) {
  return std::string(file) + " line " + std::to_string(lineNumber);
}

// The checks of one name; an LF hides the others, which follow from it.
void warnName(const std::string& source, const std::string& name,
              Warnings& out) {
  if (name.find('\n') != std::string::npos) {
    out.add(source, displayQuoted(name) + LF_TEXT);
    return;
  }
  // Must come before the check for a trailing blank, since back() on an empty string is undefined.
  if (name.empty()) {
    out.add(source, "the line is empty, so it matches every blank name field");
    return;
  }
  // From here on the checks are independent: "Bob " draws two warnings, one for its case and one
  // for its blank.
  if (holdsLowerCase(name)) {
    out.add(source, displayQuoted(name) +
                        " holds lower-case letters; names are compared "
                        "upper-cased, so it never matches");
  }
  if (name.back() == ' ') {
    out.add(source, displayQuoted(name) +
                        " ends in a blank; names are compared without "
                        "trailing blanks, so it never matches");
  }
  if (name.size() > NAME_FIELD_LENGTH) {
    out.add(source, displayQuoted(name) + " is " + std::to_string(name.size()) +
                        " bytes long; a name field holds " +
                        std::to_string(NAME_FIELD_LENGTH) +
                        ", so it never matches");
  }
}

}  // namespace

void Warnings::add(std::string_view source, std::string_view text) {
  std::string line = "badmark: ";
  if (!source.empty()) {
    line += source;
    line += ": ";
  }
  line += text;
  lines_.push_back(std::move(line));
}

// Without allocating: the end of a run that ran out of memory writes them
// too.
void Warnings::writeTo(Platform& platform) const {
  static constexpr std::uint8_t NEWLINE[] = {'\n'};
  for (const std::string& line : lines_) {
    platform.writeStderr(textBytes(line));
    // Written on its own, because appending the LF to a copy of the line could allocate.
    platform.writeStderr(NEWLINE);
  }
}

std::string displayQuoted(std::string_view bytes) {
  // Appended, not prefixed: GCC 12 at -O3 takes a prefix insert for an
  // overlapping copy (-Wrestrict).
  std::string out = "\"";
  // Cut before escaping, so no \xHH is split; 60 bytes can grow to 240 characters.
  out += escaped(bytes.substr(0, QUOTED_LENGTH));
  out += '"';
  if (bytes.size() > QUOTED_LENGTH) out += "...";
  return out;
}

void warnNameList(const NameList& names, Warnings& out) {
  std::unordered_map<std::string, std::int32_t> firstLine;
  for (std::int32_t position = 1; position <= names.count(); ++position) {
    const std::string& name = names.at(position);
    const std::string source = lineOf("NITS", position);
    warnName(source, name, out);
    if (name.find('\n') != std::string::npos) continue;
    const auto [earlier, isNew] = firstLine.emplace(name, position);
    if (!isNew) {
      out.add(source, displayQuoted(name) + " repeats line " +
                          std::to_string(earlier->second) +
                          "; each listing marks its messages again");
    }
  }
}

void warnBaseLine(std::int32_t lineNumber, const std::string& line,
                  Warnings& out) {
  if (line.find('\n') == std::string::npos) return;
  out.add(lineOf("MSGBASES", lineNumber), displayQuoted(line) + LF_TEXT);
}

void warnResolution(std::string_view source, const std::string& name,
                    const Resolution& found, Warnings& out) {
  // resolveName sets at most one of these two, as it returns at an unmapped drive before matching
  // a component. A name merely absent or refused adds nothing.
  if (!found.candidates.empty()) {
    std::string text =
        displayQuoted(name) + " matches more than one name on disk (";
    for (std::size_t i = 0; i < found.candidates.size(); ++i) {
      if (i > 0) text += ", ";
      // Escaped without the cut of displayQuoted, so each host path shows in full.
      text += escaped(found.candidates[i]);
    }
    out.add(source, text + "); none is used");
  } else if (found.unmappedDrive != 0) {
    const std::string drive(1, found.unmappedDrive);
    out.add(source, displayQuoted(name) + " is on drive " + drive +
                        ":, which has no mapping (--drive " + drive + "=DIR)");
  }
}

}  // namespace badmark
