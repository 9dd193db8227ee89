#include "msgbase/name_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "msgbase/records.h"

namespace badmark {
namespace {

TEST(NameMatchTest, ComparisonNameTrimsBlanksOnlyAndUpperCasesAToZOnly) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string field;
    std::string want;
  };
  const Case cases[] = {
      {"padded", "smith" + std::string(20, ' '), "SMITH"},
      {"all blank", std::string(25, ' '), ""},
      {"leading blanks stay", "  Bob   ", "  BOB"},
      {"zeros stay", std::string(25, '\0'), std::string(25, '\0')},
      {"tab stays", "AL\t  ", "AL\t"},
      {"blank before zero stays", "A \0"s, "A \0"s},
      {"high bytes stay", "\xE9t\xE9", "\xE9T\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comparisonName(c.field), c.want);
  }
}

TEST(NameMatchTest, UpperCasingTouchesOnlyLowerCaseLetters) {
  for (int b = 0; b < 256; ++b) {
    const std::string field(1, static_cast<char>(b));
    const char want =
        b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(comparisonName(field), b == ' ' ? "" : std::string(1, want));
    // The same byte at each place of a full field, among letters on both
    // sides, and as the last byte after blanks.
    for (std::size_t at = 0; at < 25; ++at) {
      std::string wide(25, 'q');
      wide[at] = static_cast<char>(b);
      std::string wantWide(25, 'Q');
      wantWide[at] = want;
      if (at == 24 && b == ' ') wantWide.pop_back();
      EXPECT_EQ(comparisonName(wide), wantWide) << "at " << at;
      std::string last(25, ' ');
      last[at] = static_cast<char>(b);
      EXPECT_EQ(comparisonName(last),
                b == ' ' ? "" : std::string(at, ' ') + want)
          << "alone at " << at;
    }
  }
}

TEST(NameMatchTest, ListingsCountEachExactEntry) {
  using namespace std::string_literals;
  const std::string full(25, 'W');
  const std::string over(26, 'W');
  const std::string wide(300, 'L');            // past the one-byte length
  const std::string huge((1 << 20) + 7, 'H');  // past a block
  NameIndex index;
  std::int32_t line = 0;
  for (const std::string& n :
       {"SMITH"s, ""s, "SMITH"s, "smith"s, "SMITH "s, full, full, over, wide,
        wide, huge, "A\0B"s, "\n"s}) {
    index.add(n, ++line);
  }
  struct Case {
    const char* what;
    std::string name;
    std::int32_t want;
  };
  const Case cases[] = {
      {"repeated", "SMITH", 2},
      {"empty", "", 1},
      {"case counts", "smith", 1},
      {"trailing blank counts", "SMITH ", 1},
      {"absent", "JONES", 0},
      {"prefix of a listed name", "SMIT", 0},
      {"a field's width", full, 2},
      {"one past a field's width", over, 1},
      {"shorter than a long name", std::string(25, 'L'), 0},
      {"long length", wide, 2},
      {"longer than a block", huge, 1},
      {"a zero byte inside", "A\0B"s, 1},
      {"only up to the zero byte", "A", 0},
      {"an LF", "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(index.listings(c.name), c.want);
  }
}

// Enough names to grow the table many times, so that probes run over
// occupied slots: every name keeps its own count and its first line.
// "N" and the number, appended: GCC 12 at -O3 warns (-Wrestrict) on a
// literal put before a temporary string.
std::string numbered(std::int32_t i) {
  std::string name = "N";
  name += std::to_string(i);
  return name;
}

TEST(NameMatchTest, ManyNamesKeepTheirCountsThroughGrowth) {
  NameIndex index;
  constexpr std::int32_t COUNT = 50000;
  for (std::int32_t i = 1; i <= COUNT; ++i) {
    EXPECT_EQ(index.add(numbered(i), i), 0);
  }
  for (std::int32_t i = 1; i <= COUNT; i += 7) {
    EXPECT_EQ(index.add(numbered(i), COUNT + i), i);
  }
  for (std::int32_t i = 1; i <= COUNT; ++i) {
    const std::string name = numbered(i);
    ASSERT_EQ(index.listings(name), i % 7 == 1 ? 2 : 1) << name;
    ASSERT_NE(index.find(name), 0u);
    // Held once, with the line it was first listed on.
    std::vector<NameMatch> matches;
    index.matching(name, matches);
    ASSERT_EQ(matches.size(), 1u) << name;
    EXPECT_EQ(matches[0].listed, name);
    EXPECT_EQ(matches[0].firstLine, i);
    EXPECT_EQ(matches[0].listings, i % 7 == 1 ? 2 : 1);
  }
  EXPECT_EQ(index.listings("N0"), 0);
  EXPECT_EQ(index.listings(numbered(COUNT + 1)), 0);
}

// Patterns by their first byte and patterns any byte can start are tried
// apart; the matches come back merged, in line order, after the name.
TEST(NameMatchTest, MatchingGivesTheNameThenEachPatternInLineOrder) {
  NameIndex index;
  EXPECT_EQ(index.add("SPAMBOT1", 1), 0);
  EXPECT_EQ(index.addPattern("*BOT1", 2), 0);
  EXPECT_EQ(index.addPattern("S*", 3), 0);
  EXPECT_EQ(index.addPattern("?PAM*", 4), 0);
  EXPECT_EQ(index.addPattern("SPAMBOT[", 5), 0);
  EXPECT_EQ(index.addPattern("S*", 6), 3);
  EXPECT_EQ(index.addPattern("X*", 7), 0);
  EXPECT_EQ(index.addPattern("*Q*", 8), 0);
  EXPECT_EQ(index.addPattern("SPAMBOT[", 9), 5);
  std::vector<NameMatch> found;
  index.matching("SPAMBOT1", found);
  struct Want {
    std::string listed;
    std::int32_t line;
    std::int32_t listings;
    bool pattern;
  };
  const Want wants[] = {{"SPAMBOT1", 1, 1, false},
                        {"*BOT1", 2, 1, true},
                        {"S*", 3, 2, true},
                        {"?PAM*", 4, 1, true}};
  ASSERT_EQ(found.size(), std::size(wants));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].listed, wants[i].listed);
    EXPECT_EQ(found[i].firstLine, wants[i].line);
    EXPECT_EQ(found[i].listings, wants[i].listings);
    EXPECT_EQ(found[i].pattern, wants[i].pattern);
  }
  index.matching("XQ", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].firstLine, 7);
  EXPECT_EQ(found[1].firstLine, 8);
  index.matching("", found);
  EXPECT_TRUE(found.empty());
  index.matching("SPAMBOT[", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].listed, "S*");
}

// Names of one length that differ in a single byte, wherever it stands:
// a lookup, and a name that matched no pattern before, tell them apart.
TEST(NameMatchTest, NamesDifferingInOneByteStayApart) {
  for (const std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u}) {
    const std::string listed(length, 'A');
    NameIndex index;
    index.add(listed, 1);
    // Matches only names holding a B, so that the others are kept as
    // matching none.
    index.addPattern("*B*", 2);
    std::vector<NameMatch> found;
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = listed;
      other[at] = 'C';
      index.matching(other, found);
      EXPECT_TRUE(found.empty()) << length << " at " << at;
      other[at] = 'B';
      EXPECT_EQ(index.listings(other), 0) << length << " at " << at;
      index.matching(other, found);
      ASSERT_EQ(found.size(), 1u) << length << " at " << at;
      EXPECT_EQ(found[0].listed, "*B*");
    }
    index.matching(listed, found);
    ASSERT_EQ(found.size(), 1u) << length;
    EXPECT_EQ(found[0].listed, listed);
  }
}

// A field asked about by its raw bytes gets what its comparison name gets,
// the first time and every time after, whether it was kept as matching
// nothing or not: fields that differ in any byte, blanks and zeros among
// them, on either side of 16 kept bytes, stay apart.
TEST(NameMatchTest, AFieldMatchesAsItsNameDoesEveryTimeItIsAsked) {
  NameIndex index;
  index.add("AB", 1);
  index.add(std::string(16, 'A'), 2);
  index.addPattern("*B*", 3);
  index.addPattern("?A", 4);
  index.addPattern(std::string(16, '\0') + "*", 5);
  const char bytes[] = {'A', 'B', 'a', ' ', '\0', '\xE9'};
  std::mt19937 random(26);
  std::vector<std::string> fields;
  for (int i = 0; i < 4000; ++i) {
    std::string field(MessageHeaderRecord::NAME_FIELD_LENGTH, ' ');
    // Mostly short names, so that fields repeat; some long ones.
    const std::size_t kept =
        random() % 4 == 0 ? 14 + random() % 12 : random() % 4;
    for (std::size_t at = 0; at < kept; ++at) {
      field[at] = bytes[random() % std::size(bytes)];
    }
    fields.push_back(field);
  }
  fields.push_back(std::string(16, '\0') + std::string(9, ' '));
  fields.push_back(std::string(25, '\0'));
  fields.push_back(std::string(16, 'A') + std::string(9, ' '));
  fields.push_back(std::string(16, 'A') + std::string(8, ' ') + "B");
  fields.push_back(std::string(16, 'A') + "C" + std::string(8, ' '));
  fields.push_back(std::string(16, 'A') + "B" + std::string(8, ' '));
  std::vector<NameMatch> want;
  std::vector<NameMatch> got;
  // A field is kept the second time: a third finds it.
  for (int pass = 0; pass < 3; ++pass) {
    for (const std::string& field : fields) {
      const std::string name = comparisonName(field);
      index.matching(name, want);
      std::string formed = "stale";
      const bool isFormed = index.matchingField(field, formed, got);
      ASSERT_EQ(got.size(), want.size()) << pass << " [" << field << "]";
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].listed, want[i].listed);
        EXPECT_EQ(got[i].firstLine, want[i].firstLine);
      }
      if (isFormed) {
        EXPECT_EQ(formed, name);
      } else {
        EXPECT_TRUE(want.empty());
        EXPECT_EQ(formed, "stale");
      }
    }
  }
}

// Past the bound of fields kept, a base whose names rarely repeat stops
// most probes and one whose names repeat again starts them: in each stretch
// a field gets what its name gets, a name kept before or not, one matched
// or not.
TEST(NameMatchTest, AFieldMatchesAsItsNameAsProbesStopAndStartAgain) {
  NameIndex index;
  index.add("USER 77", 1);
  index.addPattern("*9?9", 2);
  index.addPattern("USER 1*", 3);
  const auto field = [](int number) {
    std::string text = "USER " + std::to_string(number);
    text.resize(MessageHeaderRecord::NAME_FIELD_LENGTH, ' ');
    return text;
  };
  struct Stretch {
    const char* what;
    int first;
    int count;
  };
  const Stretch stretches[] = {
      {"all new, beyond the bound", 200000, 100000},
      {"kept ones, repeating", 200000, 30000},
      {"new ones among matches", 1, 20000},
  };
  std::vector<NameMatch> want;
  std::vector<NameMatch> got;
  std::string formed;
  for (const Stretch& stretch : stretches) {
    SCOPED_TRACE(stretch.what);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < stretch.count; ++i) {
        const std::string raw = field(stretch.first + i);
        index.matching(comparisonName(raw), want);
        index.matchingField(raw, formed, got);
        ASSERT_EQ(got.size(), want.size()) << raw;
        for (std::size_t m = 0; m < got.size(); ++m) {
          ASSERT_EQ(got[m].listed, want[m].listed) << raw;
        }
      }
    }
  }
}

TEST(NameMatchTest, AnEmptyIndexListsNothing) {
  const NameIndex index;
  EXPECT_EQ(index.listings(""), 0);
  EXPECT_EQ(index.find("SMITH"), 0u);
}

}  // namespace
}  // namespace badmark
