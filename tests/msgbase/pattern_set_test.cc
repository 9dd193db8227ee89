#include "msgbase/pattern_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "msgbase/name_pattern.h"

namespace badmark {
namespace {

using namespace std::string_literals;

// The positions each pattern alone says `name` matches.
std::vector<std::uint32_t> oneByOne(const std::vector<NamePattern>& patterns,
                                    const std::string& name) {
  std::vector<std::uint32_t> matched;
  for (std::uint32_t i = 0; i < patterns.size(); ++i) {
    if (patterns[i].matches(name)) matched.push_back(i);
  }
  return matched;
}

// Patterns of every shape the automata read differently: stars first,
// last, doubled and alone, sets, escapes, the empty pattern and bytes a
// set leaves out; and those read from the name's end (more literal bytes
// held to the end than to the start), with stars inside them, beside
// those read from its start and those looked for by literal bytes with
// items between them.
const std::vector<std::string> SHAPES = {
    "*",
    "A*",
    "*A",
    "*A*",
    "A?B*",
    "?X*",
    "?A?",
    "*A?B",
    "*A*B*",
    "[AB]*[!B]",
    "\\*?*",
    "A\\?",
    "**B**",
    "",
    "?",
    "??*",
    "*[A-C]?",
    "B*A*B",
    "[!A]*",
    "*\xFF*",
    "A*A*A*B",
    "*?A?*",
    "[]A]*",
    "*\\\\",
    "?*?*?*?",
    "AB",
    "*BA*AB*",
    "A?*B?A",
    "?*AB",
    "[!A]*AB",
    "X*[AB]?X",
    "*A*B?",
    "A*?B",
    "*]*A?\\*",
    "*A?B*",
    "A*B?A*",
    "*A?\\*?B*",
    "*A??B*",
    "*A?B?A?B?A*",
    "?*B?]*",
    // Literal bytes spaced after others, long runs, literals far apart,
    // places past those held; literals shared by patterns that need other
    // bytes besides.
    "*B?A*X*",
    "*B?A*",
    "A?BXA?B*",
    "*XABABABAB?A*",
    "A???????????????????????????????B*",
    "*A???????????????????????????????B*",
    "?????????????????????????????????A*",
    "*B*A?X",
    "?AB",
};

std::vector<NamePattern> readable(const std::vector<std::string>& texts) {
  std::vector<NamePattern> patterns;
  for (const std::string& text : texts) {
    const NamePattern p(text);
    if (p.fault() == NamePattern::Fault::NONE) patterns.push_back(p);
  }
  return patterns;
}

// Every name of up to four bytes over the bytes the shapes turn on, and a
// few longer ones (some longer than a count of the bytes left holds), as each
// pattern alone matches them; with states kept and with room for almost none,
// so that they are dropped and made again in the middle of names.
TEST(PatternSetTest, MatchesAsEachPatternAlone) {
  const std::vector<NamePattern> patterns = readable(SHAPES);
  const std::string bytes = "AB*?]\xFFX"s;
  // Past 254 bytes a name is read without counting the bytes left.
  std::vector<std::string> names = {"",
                                    "ABABABABABABABABABABABABA",
                                    "XXXXXXXXXXXXXXXXXXXXXXXXB",
                                    "\0A\0"s,
                                    std::string(270, 'A') + "B",
                                    std::string(300, 'A') + "B",
                                    "B" + std::string(300, 'A')};
  std::vector<std::string> shorter = {""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& name : shorter) {
      for (const char byte : bytes) longer.push_back(name + byte);
    }
    names.insert(names.end(), longer.begin(), longer.end());
    shorter = longer;
  }
  std::vector<std::vector<std::uint32_t>> alone;
  for (const std::string& name : names)
    alone.push_back(oneByOne(patterns, name));
  for (const std::size_t room :
       {PatternSet::DEFAULT_STATE_BYTES, std::size_t{1}}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    PatternSet set(room);
    for (const NamePattern& p : patterns) set.add(p);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t n = 0; n < names.size(); ++n) {
        SCOPED_TRACE(names[n]);
        ASSERT_EQ(set.matching(names[n]), alone[n]);
      }
    }
    EXPECT_EQ(set.drops() > 0, room == 1);
  }
}

// Names that hold few of the patterns' bytes, then names that hold them
// everywhere: what was learnt from the first names is learnt again, as each
// pattern alone says throughout.
TEST(PatternSetTest, MatchesAsNamesChange) {
  std::mt19937 random(5);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) {
    std::string text = "*";
    for (int item = 0; item < 3; ++item) {
      text += static_cast<char>('0' + random() % 4);
      text += std::string(random() % 3, '?');
    }
    texts.push_back(text + "*");
    texts.push_back(std::string(random() % 6, '?') +
                    static_cast<char>('0' + random() % 4) + "?" +
                    static_cast<char>('0' + random() % 4) + "*");
  }
  const std::vector<NamePattern> patterns = readable(texts);
  PatternSet set;
  for (const NamePattern& p : patterns) set.add(p);
  for (int i = 0; i < 22000; ++i) {
    // Letters first, then digits and letters, then digits alone.
    const std::string bytes = i < 300    ? "ABCDEFGH"
                              : i < 5000 ? "AB0123"
                                         : "0123";
    std::string name;
    const std::size_t length = 1 + random() % 20;
    for (std::size_t b = 0; b < length; ++b) {
      name += bytes[random() % bytes.size()];
    }
    SCOPED_TRACE(name);
    ASSERT_EQ(set.matching(name), oneByOne(patterns, name));
  }
}

// Patterns added after names were matched count from the next name on.
TEST(PatternSetTest, AnAddAfterMatchingIsCompiledIn) {
  PatternSet set;
  EXPECT_TRUE(set.matching("SPAMBOT").empty());
  set.add(NamePattern("SPAM*"));
  EXPECT_EQ(set.matching("SPAMBOT"), std::vector<std::uint32_t>{0});
  set.add(NamePattern("*BOT"));
  EXPECT_EQ(set.matching("SPAMBOT"), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(set.matching("ROBOT"), std::vector<std::uint32_t>{1});
}

// Thousands of patterns without two literals side by side, over random
// names, as each alone: the shape that the automaton is for.
TEST(PatternSetTest, ManySpacedPatternsOverRandomNames) {
  std::mt19937 random(7);
  const std::string bytes = "ABCDE 1";
  const auto pick = [&] { return bytes[random() % bytes.size()]; };
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 3 == 0 ? "*" : "";
    for (int item = 0; item < 3; ++item) {
      text += random() % 2 ? std::string(1, pick()) : "?";
      text += random() % 4 == 0 ? "*" : "?";
    }
    texts.push_back(text);
  }
  const std::vector<NamePattern> patterns = readable(texts);
  PatternSet set(std::size_t{1} << 16);
  for (const NamePattern& p : patterns) set.add(p);
  for (int i = 0; i < 2000; ++i) {
    std::string name;
    const std::size_t length = 1 + random() % 25;
    for (std::size_t b = 0; b < length; ++b) name += pick();
    SCOPED_TRACE(name);
    ASSERT_EQ(set.matching(name), oneByOne(patterns, name));
  }
}

// Patterns held to the start, to the end or to both by runs of literal
// bytes and `?`, with stars between, so that both automata hold many and
// a name's matches come from each: over random names, with room for few
// states, as each alone.
TEST(PatternSetTest, PatternsHeldToEitherEndOverRandomNames) {
  std::mt19937 random(11);
  const std::string bytes = "AB01 ";
  const auto pick = [&] { return bytes[random() % bytes.size()]; };
  const auto run = [&] {
    std::string text;
    for (std::size_t i = 0, n = random() % 4; i < n; ++i) {
      text += random() % 3 == 0 ? '?' : pick();
    }
    return text;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 2000; ++i) {
    texts.push_back(run() + "*" + run() + (random() % 2 ? "*" : "") + run());
  }
  const std::vector<NamePattern> patterns = readable(texts);
  PatternSet set(std::size_t{1} << 15);
  for (const NamePattern& p : patterns) set.add(p);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    const std::size_t length = random() % 12;
    for (std::size_t b = 0; b < length; ++b) name += pick();
    SCOPED_TRACE(name);
    ASSERT_EQ(set.matching(name), oneByOne(patterns, name));
  }
  EXPECT_GT(set.drops(), 0u);
}

// A name of 5 to 20 bytes drawn from `bytes`.
std::string randomName(std::mt19937& random, const std::string& bytes) {
  std::string name;
  for (std::size_t b = 0, n = 5 + random() % 16; b < n; ++b) {
    name += bytes[random() % bytes.size()];
  }
  return name;
}

// Patterns whose item few names hold is met last from the end their shape
// picks (a star at both ends, read from the start; held to the end, read
// from it), so that the trial turns them: over random names, before the
// trial ends and after, as each alone.
TEST(PatternSetTest, PatternsTurnedToTheCheaperEnd) {
  const std::vector<std::string> items = {"[0-3]", "[A-D]", "[02]", "[BD]",
                                          "?",     "0",     "A"};
  for (const bool heldToEnd : {false, true}) {
    SCOPED_TRACE(heldToEnd ? "held to the end" : "a star at both ends");
    std::mt19937 random(13);
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
      std::string run;
      for (std::size_t j = 0, n = 2 + random() % 3; j < n; ++j) {
        run += items[random() % items.size()];
      }
      texts.push_back(heldToEnd ? "*~*" + run : "*" + run + "*~*");
    }
    // Turned with the rest: stars alone, and the empty pattern.
    texts.insert(texts.end(), {"*", "**", ""});
    const std::vector<NamePattern> patterns = readable(texts);
    PatternSet set(std::size_t{1} << 20, 2048);
    for (const NamePattern& p : patterns) set.add(p);
    const std::string bytes = "ABCD0123 ";
    for (int i = 0; i < 3000; ++i) {
      std::string name = randomName(random, bytes);
      if (random() % 20 == 0) name[random() % name.size()] = '~';
      SCOPED_TRACE(name);
      ASSERT_EQ(set.matching(name), oneByOne(patterns, name));
    }
    EXPECT_TRUE(set.turned(heldToEnd));
    EXPECT_FALSE(set.turned(!heldToEnd));
  }
}

// Patterns that need a byte the first names lack are walked apart, only
// for the names that hold it, until most names do; then the bytes are
// chosen again from later names. Over random names of letters alone, then
// with digits too, seldom with a `~`, as each alone.
TEST(PatternSetTest, PatternsNeedingAByteTheFirstNamesLack) {
  std::mt19937 random(17);
  const std::vector<std::string> items = {"[0-3]", "[A-D]", "?", "0", "A"};
  const auto run = [&] {
    std::string text;
    for (std::size_t j = 0, n = 1 + random() % 3; j < n; ++j) {
      text += items[random() % items.size()];
    }
    return text;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    texts.push_back(i % 4 == 0 ? "*" + run() + "*"
                               : "*" + run() + "*~*" + run() + "*");
  }
  const std::vector<NamePattern> patterns = readable(texts);
  PatternSet set;
  for (const NamePattern& p : patterns) set.add(p);
  bool ungated = false;
  for (int i = 0; i < 6000; ++i) {
    std::string name = randomName(random, i < 2000 ? "ABCD " : "ABCD0123 ");
    if (i >= 100 && random() % 50 == 0) name[random() % name.size()] = '~';
    SCOPED_TRACE(name);
    ASSERT_EQ(set.matching(name), oneByOne(patterns, name));
    if (i == 1999) {
      EXPECT_TRUE(set.gated());
    }
    ungated = ungated || !set.gated();
  }
  EXPECT_TRUE(ungated);
  EXPECT_TRUE(set.gated());
}

}  // namespace
}  // namespace badmark
