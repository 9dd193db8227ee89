#include "msgbase/name_match.h"

#include <gtest/gtest.h>

#include "fileio/name_list.h"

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
  }
}

TEST(NameMatchTest, ListingsCountEachExactEntry) {
  NameList names;
  for (const char* n : {"SMITH", "", "SMITH", "smith", "SMITH "}) names.add(n);
  const NameIndex index(names);
  EXPECT_EQ(index.listings("SMITH"), 2);
  EXPECT_EQ(index.listings(""), 1);
  EXPECT_EQ(index.listings("smith"), 1);
  EXPECT_EQ(index.listings("JONES"), 0);
}

}  // namespace
}  // namespace badmark
