// A program that ignores the base's locks changes a file between the walk's
// read and the mark's writes, at a chosen file call: the run writes only on
// the bytes the file holds right before each write, and says which mark it
// did not make.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reliability/board.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using testing::Call;
using testing::TempDir;
using testing::TestPlatform;

// Message 2 (record 3, entry 2) is the one mark; record 5 holds another
// SPAMMER that no entry names.
sample::Base board() {
  return sample::makeBase(3,
                          {{1, "SYSOP", "ALL", 0},
                           {2, "SPAMMER", "ALL", 0},
                           {3, "GOODUSER", "ALL", 0},
                           {4, "SPAMMER", "ALL", 0}},
                          {2, 3, 4});
}

std::string entryBytes(std::int32_t record) {
  const auto bytes = sample::encodeWhole(record);
  return std::string(bytes.begin(), bytes.end());
}

// `bytes` with `with` put at `at`.
std::string patched(std::string bytes, std::size_t at,
                    const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

TEST(LockIgnoringWriterTest, EachWriteGoesOnTheBytesReadRightBeforeIt) {
  const std::string index = sample::indexFileBytes(board());
  const std::string messages = sample::messageFileBytes(board());
  const std::string killed = patched(messages, 2 * 128 + 120, "\xE2");
  constexpr std::size_t ENTRY_2 = 4;
  const std::string noMark =
      "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
      "2): its index entry no longer names the record; not marked\n";
  struct Case {
    const char* name;
    bool journaled;
    // The change comes just before the nth call of this kind on the file
    // whose name ends so, counted in a run without the change.
    Call call;
    const char* on;
    int nth;
    std::function<void(const TempDir&)> change;
    std::string index;
    std::string messages;
    std::string errors;
  };
  const Case cases[] = {
      {"the entry names another record before the header is written", false,
       Call::PWRITE, "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx",
                            patched(index, ENTRY_2, entryBytes(5)));
       },
       patched(index, ENTRY_2, entryBytes(5)), messages, noMark},
      {"the index cut short before the header is written", false, Call::PWRITE,
       "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx", index.substr(0, 4));
       },
       index.substr(0, 4), messages, noMark},
      {"the message header rewritten before it is written", false, Call::PWRITE,
       "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs",
                            patched(messages, 2 * 128 + 23, "GOODUSER"));
       },
       index, patched(messages, 2 * 128 + 23, "GOODUSER"),
       "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
       "2): its message header no longer holds what was read; not marked\n"},
      {"the entry names another record once the header is written", false,
       Call::SYNC, "msgs", 1,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs.ndx",
                            patched(index, ENTRY_2, entryBytes(5)));
       },
       patched(index, ENTRY_2, entryBytes(5)), killed,
       "badmark: MSGBASES line 1: \"msgs\" message 2 (record 3, index entry "
       "2): its index entry changed once its message header was marked; the "
       "entry is left as it stands\n"},
      {"bytes 100 and 101 of the header changed while the journal syncs", true,
       Call::SYNC, "journal", 2,
       [&](const TempDir& d) {
         testing::writeFile(d / "msgs", patched(messages, 2 * 128 + 100, "!!"));
       },
       patched(index, ENTRY_2, entryBytes(-3)),
       patched(killed, 2 * 128 + 100, "!!"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    if (c.journaled) options.journal = "journal";
    // The mark re-reads its entry and header right before its first write.
    std::size_t at = 0;
    {
      TempDir clean;
      sample::writeBoard(clean.path(), "SPAMMER\r\n", board());
      testing::RecordingPlatform recorded;
      ASSERT_EQ(testing::runBoard(clean, recorded, options), 0);
      int seen = 0;
      for (; at < recorded.calls().size(); ++at) {
        const testing::LoggedCall& call = recorded.calls()[at];
        if (call.call == c.call && call.path.ends_with(c.on) &&
            ++seen == c.nth) {
          break;
        }
      }
      if (c.call == Call::PWRITE) at -= 2;
    }
    TempDir dir;
    sample::writeBoard(dir.path(), "SPAMMER\r\n", board());
    TestPlatform platform;
    std::size_t calls = 0;
    platform.onCall([&](Call, const std::string&) {
      if (calls++ == at) c.change(dir);
    });
    EXPECT_EQ(testing::runBoard(dir, platform, options), 0);
    EXPECT_GT(calls, at);
    EXPECT_EQ(testing::readFile(dir / "msgs.ndx"), c.index);
    EXPECT_EQ(testing::readFile(dir / "msgs"), c.messages);
    EXPECT_EQ(platform.errors(), c.errors);
  }
}

}  // namespace
}  // namespace badmark
