#include "msgbase/name_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace badmark {
namespace {

using namespace std::string_literals;
using Fault = NamePattern::Fault;

TEST(NamePatternTest, MatchesByTheByte) {
  struct Case {
    std::string pattern;
    std::string name;
    bool want;
  };
  const Case cases[] = {
      // Stars take any run, none too.
      {"*", "", true},
      {"**", "SPAMBOT1", true},
      {"SPAMBOT*", "SPAMBOT", true},
      {"SPAMBOT*", "SPAMBOT12", true},
      {"SPAMBOT*", "XSPAMBOT1", false},
      {"*BOT", "SPAMBOT", true},
      {"*BOT", "SPAMBOTS", false},
      {"*CASINO*", "BEST CASINO EVER", true},
      {"*AB*CD", "ABCDCD", true},
      {"*AB*CD", "ABCDX", false},
      {"*ABC", "ABABC", true},
      {"A*A", "A", false},
      {"A*A", "AA", true},
      {"*?", "", false},
      // Runs between stars: each at the first place it fits, before the
      // run held to the end and never over it.
      {"*AB*BA", "ABBA", true},
      {"*AB*BA", "ABA", false},
      {"*ABA*BA", "ABABA", true},
      {"*ABA*BA", "ABAB", false},
      {"A*BA*A", "ABAA", true},
      {"A*BA*A", "ABA", false},
      {"*A*A*", "A", false},
      {"*A*A*", "BAXA", true},
      {"**A***B**", "XAYBZ", true},
      {"**A***B**", "XBYAZ", false},
      {"*?[0-9]X*", "AX1X", true},
      {"*?[0-9]X*", "1X", false},
      {"*[AB]?C*D", "BBCDD", true},
      {"*[AB]?C*D", "CXCD", false},
      {"U*[A-Z][A-Z]0*", "USER0", true},
      {"U*[A-Z][A-Z]0*", "UR0", false},
      // One byte each, any byte.
      {"?", "", false},
      {"?", "\0"s, true},
      {"??", "A", false},
      {"A?C",
       "A\xFF"
       "C",
       true},
      {"A?C", "AC", false},
      // Sets and ranges, of byte values, without a locale.
      {"[AB]X", "BX", true},
      {"[AB]X", "CX", false},
      {"[A-C]", "B", true},
      {"[!A-C]", "B", false},
      {"[!A-C]", "D", true},
      {"[C-A]", "B", false},
      {"[\x80-\xFF]", "\xE9", true},
      {"[\x01-\x7F]", "\xE9", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "A", true},
      {"[]-a]", "_", true},
      {"[A-]", "-", true},
      {"[-A]", "-", true},
      {"[A-C-E]", "D", false},
      {"[A-C-E]", "-", true},
      {"[[]", "[", true},
      {"[!!]", "!", false},
      {"[^A]", "^", true},
      {"[^A]", "B", false},
      {"[]A-C]", "]", true},
      {"[!]A-C]", "D", true},
      {"[!]A-C]", "B", false},
      {"*[!]]*[]]", "A]]", true},
      {"*[!]]*[]]", "]]", false},
      // A set of every byte, of none, of one.
      {"[\x01-\xFF]*", "\x01", true},
      {"[!\x01-\xFF]", "\x01", false},
      {"[AB][CD][EF][GH][IJ][AB][AB]", "ACEGJBA", true},
      {"[AB][CD][EF][GH][IJ][AB][AB]", "ACEGJCA", false},
      {"*[A-A]", "XA", true},
      {"*[B-A]*", "AB", false},
      // An escape takes the next byte as itself, in a set too.
      {"\\*", "*", true},
      {"\\*", "A", false},
      {"\\?", "A", false},
      {"\\\\", "\\", true},
      {"A\\B*", "AB", true},
      {"[\\]]", "]", true},
      {"[A\\-C]", "B", false},
      {"[A\\-C]", "-", true},
      {"[A-\\]]", "\\", true},
      // Compared as written: the name is upper-cased, the pattern is not.
      {"spam*", "SPAM", false},
      {"SPAM*", "spam", false},
      {"SPAM* ", "SPAM ", true},
      // Unreadable: nothing matches, not even the text itself.
      {"SPAM[0-9", "SPAM[0-9", false},
      {"SPAM\\", "SPAM\\", false},
      {"[[:DIGIT:]]", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.pattern + "\" against \"" + c.name + "\"");
    EXPECT_EQ(NamePattern(c.pattern).matches(c.name), c.want);
  }
}

// Covers letters and digits too: a backslash before one gives it no special meaning.
TEST(NamePatternTest, AnEscapedByteMatchesItselfOnly) {
  for (int b = 1; b < 256; ++b) {
    const std::string pattern = "\\" + std::string(1, static_cast<char>(b));
    const NamePattern escaped(pattern);
    for (int n = 0; n < 256; ++n) {
      ASSERT_EQ(escaped.matches(std::string(1, static_cast<char>(n))), n == b)
          << b << " against " << n;
    }
  }
}

// Each byte value in a set, escaped, as its one member, as the one byte
// left out, and as the end of a range, against the plain rule.
TEST(NamePatternTest, EveryByteValueInASet) {
  for (int b = 0; b < 256; ++b) {
    const std::string escaped = "\\" + std::string(1, static_cast<char>(b));
    const NamePattern one("[" + escaped + "]");
    const NamePattern allBut("[!" + escaped + "]");
    const NamePattern upTo("*?[\\\0-"s + escaped + "]");
    for (int n = 0; n < 256; ++n) {
      const std::string name(1, static_cast<char>(n));
      ASSERT_EQ(one.matches(name), n == b) << b << " against " << n;
      ASSERT_EQ(allBut.matches(name), n != b) << b << " against " << n;
      ASSERT_EQ(upTo.matches("X" + name), n <= b) << b << " against " << n;
    }
  }
}

// Random patterns of a few items against names of a few bytes, each
// against a plain search that tries every length of every star.
TEST(NamePatternTest, AgreesWithTryingEveryLengthOfEveryStar) {
  struct Token {
    std::string_view text;
    std::string_view takes;  // empty for a star
  };
  const Token tokens[] = {
      {"A", "A"},    {"B", "B"},      {"?", "ABC"},   {"*", ""},
      {"*", ""},     {"[AB]", "AB"},  {"[!A]", "BC"}, {"\\A", "A"},
      {"[]A]", "A"}, {"[B-C]", "BC"}, {"[!A-C]", ""},
  };
  // Every set of the last token but `]` is outside the names' bytes.
  const auto tryEvery = [](const auto& self, const std::vector<Token>& p,
                           std::size_t t, std::string_view name) -> bool {
    if (t == p.size()) return name.empty();
    if (p[t].text == "*") {
      for (std::size_t k = 0; k <= name.size(); ++k) {
        if (self(self, p, t + 1, name.substr(k))) return true;
      }
      return false;
    }
    return !name.empty() && p[t].takes.find(name[0]) != std::string::npos &&
           self(self, p, t + 1, name.substr(1));
  };
  std::mt19937 random(32);
  for (int round = 0; round < 20000; ++round) {
    std::vector<Token> p(random() % 9);
    std::string text;
    for (Token& token : p) {
      token = tokens[random() % std::size(tokens)];
      text += token.text;
    }
    std::string name(random() % 10, ' ');
    for (char& c : name) c = "ABC"[random() % 3];
    SCOPED_TRACE("\"" + text + "\" against \"" + name + "\"");
    ASSERT_EQ(NamePattern(text).matches(name), tryEvery(tryEvery, p, 0, name));
  }
}

TEST(NamePatternTest, FaultsAndShape) {
  struct Case {
    std::string pattern;
    Fault fault;
    bool everything;
    std::size_t minLength;
    bool endsWithStar;
    bool upperCase;
  };
  const Case cases[] = {
      {"*", Fault::NONE, true, 0, true, true},
      {"***", Fault::NONE, true, 0, true, true},
      {"*?", Fault::NONE, true, 1, false, true},
      {"SPAM*BOT?", Fault::NONE, false, 8, false, true},
      {"\\*X", Fault::NONE, false, 2, false, true},
      {"[AB]*", Fault::NONE, false, 1, true, true},
      {"spam*", Fault::NONE, false, 4, true, false},
      {"[a-z]*", Fault::NONE, false, 1, true, false},
      {"[!a-z]*", Fault::NONE, true, 1, true, true},
      {"[Ss]PAM", Fault::NONE, false, 4, false, true},
      {"[A", Fault::OPEN_SET, false, 0, false, false},
      {"[]", Fault::OPEN_SET, false, 0, false, false},
      {"[!]", Fault::OPEN_SET, false, 0, false, false},
      {"[A-", Fault::OPEN_SET, false, 0, false, false},
      {"[\\", Fault::OPEN_SET, false, 0, false, false},
      {"*\\", Fault::LONE_ESCAPE, false, 0, false, false},
      {"[[:digit:]]", Fault::CLASS, false, 0, false, false},
      {"[A[=A=]]", Fault::CLASS, false, 0, false, false},
      {"[[.-.]]", Fault::CLASS, false, 0, false, false},
      {"[\\[:]*", Fault::NONE, false, 1, true, true},
      // An escaped star is a byte, and so is a star in a set.
      {"A\\*", Fault::NONE, false, 2, false, true},
      {"A[*]", Fault::NONE, false, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const NamePattern p(c.pattern);
    EXPECT_EQ(p.fault(), c.fault);
    EXPECT_EQ(p.matchesEveryName(), c.everything);
    EXPECT_EQ(p.canMatchUpperCase(), c.upperCase);
    if (c.fault != Fault::NONE) continue;
    EXPECT_EQ(p.minLength(), c.minLength);
    EXPECT_EQ(p.endsWithStar(), c.endsWithStar);
  }
}

// Refused: a line that matches every printable comparison name of 1 to 25
// bytes, whatever it leaves out beyond them.
TEST(NamePatternTest, EveryNameIsToldByTheShape) {
  struct Case {
    std::string pattern;
    bool everyName;
  };
  const Case cases[] = {
      {"*", true},
      {"?*", true},
      {"*?", true},
      {"*?*", true},
      {"**?**", true},
      {"[ -~]*", true},
      {"*[!a]*", true},
      // No name ends in a blank, so the last byte need not be one.
      {"*[! ]", true},
      {"*[! ]*", true},
      // ...but a name may start with one.
      {"[! ]*", false},
      {"[!\x01]*", true},
      {"[\x01-~]*", true},
      {"[!~]*", false},
      {"*[ -}]", false},
      {"[A-Z]*", false},
      {"?", false},
      {"??*", false},
      {"*?*?", false},
      {"\\*", false},
      {"[ -~", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(NamePattern(c.pattern).matchesEveryName(), c.everyName);
  }
}

// Each run between stars taken at the first place it fits, a pattern that
// would take an exponential search by trying every star's every length
// ends at once.
TEST(NamePatternTest, ManyStarsDoNotRunAway) {
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*A";
  EXPECT_FALSE(NamePattern(stars + "B").matches(std::string(4000, 'A')));
  // The same search with a match at its end: the 40 literal As leave 3960 for the stars to share
  // before the B.
  EXPECT_TRUE(NamePattern(stars + "B").matches(std::string(4000, 'A') + "B"));
  EXPECT_FALSE(NamePattern("*A*A*A*A*B").matches(std::string(25, 'A')));
}

// The bytes decide, not whether the text is readable: a lone [ counts although its set never
// closes, while a backslash or a closing bracket does not.
TEST(NamePatternTest, PatternLinesHoldAStarAQuestionMarkOrABracket) {
  EXPECT_TRUE(isPatternLine("SPAM*"));
  EXPECT_TRUE(isPatternLine("A?B"));
  EXPECT_TRUE(isPatternLine("["));
  EXPECT_FALSE(isPatternLine("SPAMBOT1"));
  EXPECT_FALSE(isPatternLine("A\\B]"));
  EXPECT_FALSE(isPatternLine(""));
}

}  // namespace
}  // namespace badmark
