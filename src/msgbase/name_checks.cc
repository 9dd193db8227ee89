#include "msgbase/name_checks.h"

#include <cstdint>
#include <string>

#include "errors/deferred_lines.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/quoted_text.h"
#include "msgbase/name_match.h"
#include "msgbase/name_pattern.h"
#include "msgbase/records.h"

namespace badmark {
namespace {

// A name longer than a message's name field never equals one.
constexpr std::size_t NAME_FIELD_LENGTH =
    MessageHeaderRecord::NAME_FIELD_LENGTH;

// A listed name is compared as written with comparison names, so it can
// match only where the comparison rule leaves it as it is; each way the
// rule would change it is reported on its own. An LF hides the others,
// which follow from it.
void warnName(const std::string& source, const std::string& name,
              DeferredLines& out) {
  if (name.find('\n') != std::string::npos) {
    out.add(source, displayQuoted(name) + std::string(LF_IN_LINE_WARNING));
    return;
  }
  if (name.empty()) {
    out.add(source, "the line is empty, so it matches every blank name field");
    return;
  }
  if (upperCased(name) != name) {
    out.add(source, displayQuoted(name) +
                        " holds lower-case letters; names are compared "
                        "upper-cased, so it never matches");
  }
  if (withoutTrailingBlanks(name).size() < name.size()) {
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

// A pattern is compared as written, as a name is, but only where it holds
// a byte for itself: case, the trailing blank and the length are those of
// the names it can match. One that cannot be read hides the others.
void warnPattern(const std::string& source, const NamePattern& pattern,
                 DeferredLines& out) {
  const std::string quoted = displayQuoted(pattern.text());
  if (pattern.text().find('\n') != std::string::npos) {
    out.add(source, quoted + std::string(LF_IN_LINE_WARNING));
    return;
  }
  switch (pattern.fault()) {
    case NamePattern::Fault::NONE:
      break;
    case NamePattern::Fault::OPEN_SET:
      out.add(source, quoted +
                          " holds a [ that is never closed; the line "
                          "matches nothing");
      return;
    case NamePattern::Fault::LONE_ESCAPE:
      out.add(source, quoted +
                          " ends in a \\ that escapes nothing; the "
                          "line matches nothing");
      return;
    case NamePattern::Fault::CLASS:
      out.add(source, quoted +
                          " holds [:, [= or [. in a set, a class "
                          "patterns do not have; the line matches "
                          "nothing");
      return;
  }
  if (!pattern.canMatchUpperCase()) {
    out.add(source, quoted +
                        " holds lower-case letters; names are compared "
                        "upper-cased, so it never matches");
  }
  if (withoutTrailingBlanks(pattern.text()).size() < pattern.text().size()) {
    out.add(source, quoted +
                        " ends in a blank; names are compared without "
                        "trailing blanks, so it never matches");
  }
  if (pattern.minLength() > NAME_FIELD_LENGTH) {
    out.add(source, quoted + " matches only names of " +
                        std::to_string(pattern.minLength()) +
                        " bytes or more; a name field holds " +
                        std::to_string(NAME_FIELD_LENGTH) +
                        ", so it never matches");
  }
}

void warnRepeat(const std::string& source, std::string_view line,
                std::int32_t repeats, DeferredLines& out) {
  if (repeats == 0 || line.find('\n') != std::string::npos) return;
  out.add(source, displayQuoted(line) + " repeats line " +
                      std::to_string(repeats) +
                      "; each listing marks its messages again");
}

std::string sourceOf(std::int32_t position) {
  return "NITS line " + std::to_string(position);
}

}  // namespace

void warnNameLine(std::int32_t position, const std::string& name,
                  std::int32_t repeats, DeferredLines& out) {
  const std::string source = sourceOf(position);
  warnName(source, name, out);
  warnRepeat(source, name, repeats, out);
}

void warnPatternLine(std::int32_t position, const NamePattern& pattern,
                     std::int32_t repeats, DeferredLines& out) {
  const std::string source = sourceOf(position);
  warnPattern(source, pattern, out);
  warnRepeat(source, pattern.text(), repeats, out);
}

void refusePatternLine(std::int32_t position, const NamePattern& pattern,
                       DeferredLines& out) {
  out.add(sourceOf(position),
          displayQuoted(pattern.text()) +
              " matches every name; the run is refused before any base is "
              "opened");
}

}  // namespace badmark
