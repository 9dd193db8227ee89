#include "journal/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace badmark {
namespace {

// A mark's line formed with the last line's text fields kept is the line
// formed afresh, byte for byte, whichever fields changed since: escapes,
// bytes that are not UTF-8, CP437 bytes and empty texts among them. Either
// is what the JSON library's compact dump of the line's own object gives.
TEST(JournalFormatTest, AMarkLineFormedFromKeptFieldsIsTheLineFormedAfresh) {
  const std::vector<std::string> texts = {
      "",
      "msgs",
      std::string("a\"b\\c\x01\x1f\x7f\t\n/\xc3\xa9\xff\xe2\x82\x00", 17),
      "/srv/bbs/msgs",
      "J\x8eRG",
      std::string("TROLL") + std::string(20, ' '),
      std::string(25, ' '),
      std::string("\x00\"\\ROLL\x80\xfe", 10) + std::string(15, ' ')};
  std::mt19937 random(22);
  const auto pick = [&] { return texts[random() % texts.size()]; };
  MarkRecord mark;
  FormedFields kept;
  std::string fresh;
  std::string formed;
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    // Each text changes now and then, as a base's marks change them.
    for (std::string* text :
         {&mark.run, &mark.base, &mark.host, &mark.indexHost, &mark.name,
          &mark.field, &mark.fieldA, &mark.fieldB}) {
      if (random() % 4 == 0) *text = pick();
    }
    mark.seq = i + 1;
    mark.index = static_cast<std::int64_t>(random() % 1000);
    mark.record = -mark.index;
    // The widest numbers take every digit of their room.
    const std::int64_t widest[] = {INT64_MIN, INT64_MAX, 0, -1};
    mark.message = widest[random() % 4];
    mark.pattern = random() % 2 == 0;
    mark.entryBefore = std::string(4, static_cast<char>(random()));
    markLine(mark, fresh);
    markLine(mark, formed, kept);
    ASSERT_EQ(formed, fresh);
    ASSERT_EQ(journalLine(nlohmann::ordered_json::parse(fresh)), fresh);
  }
}

}  // namespace
}  // namespace badmark
