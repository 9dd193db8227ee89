// The line reader streams a file whatever its size: lines come whole or
// are passed over when longer than the bound, and the last line's end is
// told apart from its absence. The line file appends whole lines.
#include "fileio/durable_line_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;
using Line = LineFileReader::Line;

struct Got {
  Line kind;
  std::string text;
  bool operator==(const Got&) const = default;
};

std::vector<Got> readAll(const std::string& path, std::size_t maxLine) {
  LineFileReader reader;
  reader.open(path, "test", maxLine);
  std::vector<Got> out;
  std::string text;
  for (Line kind; (kind = reader.next(text)) != Line::END;) {
    out.push_back({kind, text});
  }
  reader.close();
  return out;
}

TEST(DurableLineFileTest, ReaderStreamsLinesWithinTheBound) {
  // A chunk of the reader is 64 KiB: these lines cross its edges.
  const std::string chunkLong(65536, 'c');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t maxLine;
    std::vector<Got> want;
  };
  const Case cases[] = {
      {"empty", "", 8, {}},
      {"lines", "a\nbb\n", 8, {{Line::WHOLE, "a"}, {Line::WHOLE, "bb"}}},
      {"an empty line", "\n\n", 8, {{Line::WHOLE, ""}, {Line::WHOLE, ""}}},
      {"the last without its end",
       "a\nbb",
       8,
       {{Line::WHOLE, "a"}, {Line::UNENDED, "bb"}}},
      {"exactly the bound", "12345678\n", 8, {{Line::WHOLE, "12345678"}}},
      {"one past the bound",
       "123456789\nx\n",
       8,
       {{Line::TOO_LONG, ""}, {Line::WHOLE, "x"}}},
      {"too long and unended", "123456789", 8, {{Line::TOO_LONG, ""}}},
      {"across chunks",
       chunkLong + "\n" + "tail",
       70000,
       {{Line::WHOLE, chunkLong}, {Line::UNENDED, "tail"}}},
      {"too long across chunks",
       chunkLong + chunkLong + "\nz\n",
       70000,
       {{Line::TOO_LONG, ""}, {Line::WHOLE, "z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeFile(dir / "f", c.bytes);
    TestPlatform platform;
    ScopedRun run(platform);
    EXPECT_EQ(readAll(dir / "f", c.maxLine), c.want);
  }
}

TEST(DurableLineFileTest, AppendsWholeLinesAndEndsACutOne) {
  TempDir dir;
  testing::writeFile(dir / "f", "{\"v\":1}\n{\"v\":");
  TestPlatform platform;
  ScopedRun run(platform);
  DurableLineFile file;
  file.open(dir / "f", "test", "{\"v\":");
  EXPECT_FALSE(file.created());
  ASSERT_TRUE(file.lastLineCut());
  file.endCutLine("cut");
  file.append("next");
  file.close();
  EXPECT_EQ(testing::readFile(dir / "f"), "{\"v\":1}\n{\"v\":\ncut\nnext\n");
}

}  // namespace
}  // namespace badmark
