/*
 * Checks the exact wording and order of the warnings given for the lines of a name list. Each line
 * is first added to a NameIndex, whose answer, the line it repeats or 0, goes with the line and
 * its position to warnNameLine, which adds its warnings to a DeferredLines. Some lines earn
 * several warnings and others none.
 */
#include "msgbase/name_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/deferred_lines.h"
#include "msgbase/name_match.h"

namespace badmark {
namespace {

using Lines = std::vector<std::string>;

TEST(NameChecksTest, EachWarningInItsWords) {
  struct Case {
    const char* name;
    Lines nits;  // the lines of "NITS"; empty when the case is another kind
    Lines want;
  };
  // An LF is reported alone: the lower-case letters beside it bring no second warning. In the last
  // case the quote, 69 letters and the blank make 71 bytes; the text shown stops after 60 of them,
  // the escaped quote counting as one.
  const Case cases[] = {
      {"upper-case names, tab and high byte kept",
       {"JOHN DOE", "BAD\tGUY", "\x82T\x82", std::string(25, 'X')},
       {}},
      {"lower case",
       {"John Doe"},
       {"badmark: NITS line 1: \"John Doe\" holds lower-case letters; names "
        "are compared upper-cased, so it never matches"}},
      {"trailing blank",
       {"OK", "JOHN "},
       {"badmark: NITS line 2: \"JOHN \" ends in a blank; names are compared "
        "without trailing blanks, so it never matches"}},
      {"one byte longer than the field",
       {std::string(26, 'X')},
       {"badmark: NITS line 1: \"XXXXXXXXXXXXXXXXXXXXXXXXXX\" is 26 bytes "
        "long; a name field holds 25, so it never matches"}},
      {"lf inside, other faults hidden, control bytes escaped",
       {"alice\nbob\x1B[2J\n"},
       {"badmark: NITS line 1: \"alice\\x0Abob\\x1B[2J\\x0A\" holds an LF; "
        "the list's first line ends at a CR, so only CR and CR LF end its "
        "lines"}},
      {"empty line",
       {"A", ""},
       {"badmark: NITS line 2: the line is empty, so it matches every blank "
        "name field"}},
      {"listed twice, named after its first line",
       {"BOB", "EVE", "BOB", "BOB"},
       {"badmark: NITS line 3: \"BOB\" repeats line 1; each listing marks its "
        "messages again",
        "badmark: NITS line 4: \"BOB\" repeats line 1; each listing marks its "
        "messages again"}},
      {"several faults of one line, quote escaped, long name cut",
       {"\"" + std::string(69, 'x') + " "},
       {"badmark: NITS line 1: \"\\x22" + std::string(59, 'x') +
            "\"... holds lower-case letters; names are compared upper-cased, "
            "so it never matches",
        "badmark: NITS line 1: \"\\x22" + std::string(59, 'x') +
            "\"... ends in a blank; names are compared without trailing "
            "blanks, so it never matches",
        "badmark: NITS line 1: \"\\x22" + std::string(59, 'x') +
            "\"... is 71 bytes long; a name field holds 25, so it never "
            "matches"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the names are read: each line with the line it repeats.
    NameIndex seen;
    // New for each case, like the index, so neither repeats nor warnings carry over.
    DeferredLines warnings;
    std::int32_t position = 0;
    for (const std::string& line : c.nits) {
      ++position;
      warnNameLine(position, line, seen.add(line, position), warnings);
    }
    // Comparing the whole list also catches a warning that is extra, missing or out of order.
    EXPECT_EQ(warnings.lines(), c.want);
  }
}

}  // namespace
}  // namespace badmark
