#include "msgbase/name_checks.h"

#include <cstdint>
#include <string>

#include "errors/deferred_lines.h"
#include "fileio/ascii_case.h"
#include "fileio/line_source.h"
#include "fileio/quoted_text.h"
#include "msgbase/name_match.h"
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

}  // namespace

void warnNameLine(std::int32_t position, const std::string& name,
                  std::int32_t repeats, DeferredLines& out) {
  const std::string source = "NITS line " + std::to_string(position);
  warnName(source, name, out);
  if (repeats == 0 || name.find('\n') != std::string::npos) return;
  out.add(source, displayQuoted(name) + " repeats line " +
                      std::to_string(repeats) +
                      "; each listing marks its messages again");
}

}  // namespace badmark
