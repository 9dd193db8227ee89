// The line reader streams a file whatever its size: lines come whole or
// are passed over when longer than the bound, and the last line's end is
// told apart from its absence. The line file appends whole lines.
#include "fileio/durable_line_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/run_context.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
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

// A line cut short, found at the open or left by another writer since, is
// ended right before the next write, in the same write.
TEST(DurableLineFileTest, AppendsWholeLinesAndEndsACutOne) {
  struct Case {
    const char* name;
    std::string before;     // the file at the open
    std::string meanwhile;  // appended by another writer after it
    std::string want;
  };
  const std::string longCut = "{\"v\":" + std::string(5000, 'x');
  const Case cases[] = {
      {"cut before the open", "{\"v\":1}\n{\"v\":", "",
       "{\"v\":1}\n{\"v\":\n[cut {\"v\":]\nnext\n"},
      {"cut by another writer since", "{\"v\":1}\n", "{\"v\":2}\n{\"v",
       "{\"v\":1}\n{\"v\":2}\n{\"v\n[cut {\"v]\nnext\n"},
      {"ended", "{\"v\":1}\n", "", "{\"v\":1}\nnext\n"},
      {"ended where the ending was torn", "{\"v\":1}\n[torn\n", "",
       "{\"v\":1}\n[torn\n[cut]\nnext\n"},
      {"ended by another writer where its ending was torn", "{\"v\":1}\n",
       "[torn\n", "{\"v\":1}\n[torn\n[cut]\nnext\n"},
      {"cut longer than the tail read first", "{\"v\":1}\n" + longCut, "",
       "{\"v\":1}\n" + longCut + "\n[cut " + longCut + "]\nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows' sharing mode keeps any other writer out while it is open.
    if (WINDOWS_HOST && !c.meanwhile.empty()) continue;
    TempDir dir;
    testing::writeFile(dir / "f", c.before);
    TestPlatform platform;
    ScopedRun run(platform);
    DurableLineFile file;
    file.open(dir / "f", "test", "{\"v\":");
    EXPECT_FALSE(file.created());
    file.endCutLinesWith([](std::string_view line, bool ended) {
      if (ended) return line == "[torn" ? std::string("[cut]\n") : "";
      return "\n[cut " + std::string(line) + "]\n";
    });
    if (!c.meanwhile.empty()) {
      testing::writeFile(dir / "f", testing::readFile(dir / "f") + c.meanwhile);
    }
    file.append("next");
    file.close();
    EXPECT_EQ(testing::readFile(dir / "f"), c.want);
  }
}

// Queued lines go out in writes of many, also before writeQueued once
// they fill a chunk. A failure on any line keeps those before it whole, and
// writeQueued answers it with the count of its own batch's lines taken,
// raising nothing.
TEST(DurableLineFileTest, AFailedQueueCountsTheLinesOfItsBatchTaken) {
  const std::string first = "one\ntwo\nthree\n";
  // 40 lines of 3,000 bytes: the 22nd fills the first 64 KiB chunk.
  const std::string line(2999, 'x');
  struct Case {
    int batchLine;  // the line of the second batch that fails
    int error;
    std::int64_t shortCount;
    std::uint16_t number;
  };
  const Case cases[] = {
      {1, ENOSPC, -1, ERR_DISK_FULL},  {10, EIO, -1, ERR_DEVICE_IO},
      {22, ENOSPC, -1, ERR_DISK_FULL}, {23, ENOSPC, -1, ERR_DISK_FULL},
      {23, 0, 10, ERR_DISK_FULL},      {40, 0, 2999, ERR_DISK_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.batchLine) + " " + std::to_string(c.error));
    TempDir dir;
    TestPlatform platform;
    platform.addFault(
        FaultRule{Call::APPEND, "*f", 3 + c.batchLine, c.error, c.shortCount});
    ScopedRun run(platform);
    DurableLineFile file;
    file.open(dir / "f", "test", "");
    for (const char* text : {"one", "two", "three"}) file.queue(text);
    const DurableLineFile::QueuedOnDisk firstBatch = file.writeQueued();
    EXPECT_EQ(firstBatch.lines, 3u);
    EXPECT_FALSE(firstBatch.failure);
    for (int i = 0; i < 40; ++i) file.queue(line);
    const DurableLineFile::QueuedOnDisk failed = file.writeQueued();
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.failure->number, c.number);
    const std::size_t taken = failed.lines;
    const auto whole = static_cast<std::size_t>(c.batchLine - 1);
    EXPECT_EQ(taken, whole);
    file.close();
    std::string want = first;
    for (std::size_t i = 0; i < whole; ++i) want += line + "\n";
    if (c.shortCount > 0) {
      want += (line + "\n").substr(0, static_cast<std::size_t>(c.shortCount));
    }
    EXPECT_EQ(testing::readFile(dir / "f"), want);
  }
}

}  // namespace
}  // namespace badmark
