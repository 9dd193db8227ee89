// A run that reads its bases through windows does what one that reads each
// record alone does, byte for byte: output, files and journal, around the
// edges of the windows and when a window cannot be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/record_file.h"
#include "run/driver.h"
#include "run/options.h"
#include "sample_base.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
using testing::TempDir;
using testing::TestPlatform;

constexpr std::int32_t MESSAGES_PER_WINDOW =
    static_cast<std::int32_t>(READ_WINDOW_BYTES / 128);
constexpr std::int32_t ENTRIES_PER_WINDOW =
    static_cast<std::int32_t>(READ_WINDOW_BYTES / 4);

struct Outcome {
  int status;
  std::string output;
  std::string messages;
  std::string index;
  std::string journal;  // the records without their times and run ids
};

Outcome run(const std::function<void(const TempDir&)>& board, bool alone,
            const FaultRule* fault = nullptr, bool journaled = true) {
  TempDir dir;
  board(dir);
  TestPlatform platform;
  if (fault) platform.addFault(*fault);
  Options options;
  if (journaled) options.journal = "journal";
  options.readAlone = alone;
  int status = 0;
  {
    testing::ScopedChdir here(dir.path());
    testing::ScopedRun scoped(platform);
    status =
        testing::exitStatusOf([&] { runDriver(options, scoped.console()); });
  }
  std::string journal;
  std::istringstream lines(journaled ? testing::readFile(dir / "journal")
                                     : std::string());
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    // Where the board stood, not what the run did.
    for (const char* key : {"time", "cwd", "host", "host_hex", "index_host",
                            "index_host_hex", "id", "run"}) {
      record.erase(key);
    }
    journal += record.dump() + "\n";
  }
  return {status, platform.output(), testing::readFile(dir / "msgs"),
          testing::readFile(dir / "msgs.ndx"), journal};
}

void expectSame(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.output, want.output);
  EXPECT_TRUE(got.messages == want.messages) << "message file differs";
  EXPECT_TRUE(got.index == want.index) << "index differs";
  EXPECT_EQ(got.journal, want.journal);
}

// `count` messages numbered from 1, each in record number + 1, all by ALL
// except those listed, which are SPAMMER's; High Msg 999999, so the walk
// goes to the end of the index.
sample::Base messages(std::int32_t count, std::vector<std::int32_t> spammers,
                      std::vector<std::int32_t> index = {}) {
  std::vector<sample::Message> all;
  for (std::int32_t m = 1; m <= count; ++m) all.push_back({m, "ALL", "ALL", 0});
  for (const std::int32_t m : spammers) {
    all[static_cast<std::size_t>(m - 1)].nameA = "SPAMMER";
  }
  return sample::makeBase(999999, all, std::move(index));
}

std::function<void(const TempDir&)> boardOf(
    sample::Base base, std::function<void(const TempDir&)> spoil = nullptr) {
  return [base, spoil](const TempDir& dir) {
    sample::writeBoard(dir.path(), "SPAMMER\r\n", base);
    if (spoil) spoil(dir);
  };
}

TEST(ReadWindowTest, AWindowedRunDoesWhatARunReadingEachRecordAloneDoes) {
  // Record 1 is read alone; the first message window holds records 2 to
  // MESSAGES_PER_WINDOW + 1, the first index window entries 2 to
  // ENTRIES_PER_WINDOW + 1.
  const std::int32_t lastInWindow = MESSAGES_PER_WINDOW;  // in record + 1
  std::vector<std::int32_t> revisit;
  for (std::int32_t r = 2; r <= MESSAGES_PER_WINDOW + 60; ++r) {
    revisit.push_back(r);
  }
  revisit.push_back(3);  // back to a record marked a window ago
  std::vector<std::int32_t> longIndex(ENTRIES_PER_WINDOW + 2, 0);
  longIndex[ENTRIES_PER_WINDOW] = 2;      // the last entry of a window
  longIndex[ENTRIES_PER_WINDOW + 1] = 3;  // the first of the next
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> board;
  };
  const Case cases[] = {
      {"a base smaller than a window", boardOf(messages(3, {2}))},
      {"marks in the last record of a window and the first of the next",
       boardOf(messages(MESSAGES_PER_WINDOW + 40,
                        {lastInWindow, lastInWindow + 1}))},
      {"a record named twice across a window boundary",
       boardOf(messages(MESSAGES_PER_WINDOW + 60, {2}, revisit))},
      {"marks in the last entry of an index window and the first of the next",
       boardOf(messages(2, {1, 2}, longIndex))},
      {"a read past the end inside a window, and a cut record marked and "
       "named again",
       boardOf(messages(3, {1, 3}, {2, 50, 4, 3, 4}),
               [](const TempDir& d) {
                 const std::string bytes = testing::readFile(d / "msgs");
                 testing::writeFile(d / "msgs", bytes.substr(0, 3 * 128 + 100));
               })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome alone = run(c.board, true);
    ASSERT_EQ(alone.status, 0);
    ASSERT_NE(alone.output.find("badmark:"), std::string::npos);
    expectSame(run(c.board, false), alone);
  }
}

TEST(ReadWindowTest, AWindowThatCannotBeReadIsReadRecordByRecord) {
  const auto board = boardOf(messages(40, {5, 30}));
  const Outcome clean = run(board, false);
  ASSERT_EQ(clean.status, 0);
  // The message file's first read fills its first window: the failure is
  // not the run's, since every record it asks for can be read alone.
  const FaultRule windowFails{Call::PREAD, "*msgs", 1, EIO};
  expectSame(run(board, false, &windowFails), clean);
  // A file that cannot be read at all ends both runs at the same record.
  const FaultRule allFail{Call::PREAD, "*msgs", 0, EIO};
  const Outcome alone = run(board, true, &allFail);
  EXPECT_EQ(alone.status, 57);
  expectSame(run(board, false, &allFail), alone);
}

// A journaled run decides its marks a batch ahead; an error met while
// deciding comes after the marks decided before it are shown and made, as
// in a run that makes each mark as it meets it.
TEST(ReadWindowTest, AnErrorMetWhileDecidingAheadComesAfterTheMarksBefore) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> board;
    std::optional<FaultRule> fault;
    int status;
  };
  const Case cases[] = {
      {"a message number that is not a whole number",
       boardOf(messages(6, {1, 2, 5}),
               [](const TempDir& d) {
                 const std::string cut(4, '\xFF');
                 std::string bytes = testing::readFile(d / "msgs");
                 bytes.replace(4 * 128 + 1, 4, cut);  // message 3
                 testing::writeFile(d / "msgs", bytes);
               }),
       std::nullopt, 6},
      {"a record that cannot be read", boardOf(messages(6, {1, 2, 5})),
       FaultRule{Call::PREAD, "*msgs", 7, EIO}, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FaultRule* fault = c.fault ? &*c.fault : nullptr;
    const Outcome plain = run(c.board, true, fault, false);
    ASSERT_EQ(plain.status, c.status);
    ASSERT_NE(plain.output.find("badmark:"), std::string::npos);
    Outcome journaled = run(c.board, true, fault);
    journaled.journal.clear();
    expectSame(journaled, plain);
  }
}

// Marks beyond a batch, decided and synced a batch at a time, are each
// shown and made once, as a run that is not journaled makes them, and
// each is in the journal, in order.
TEST(ReadWindowTest, MarksOfManyBatchesAreEachMadeOnceAndJournaledInOrder) {
  std::vector<std::int32_t> spammers;
  for (std::int32_t m = 1; m <= 10000; m += 2) spammers.push_back(m);
  const auto board = boardOf(messages(10000, spammers));
  const Outcome plain = run(board, false, nullptr, false);
  ASSERT_EQ(plain.status, 0);
  Outcome journaled = run(board, false);
  std::istringstream lines(journaled.journal);
  std::size_t seq = 0;
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    if (record["type"] != "mark") continue;
    ++seq;
    ASSERT_EQ(record["seq"], seq);
    ASSERT_EQ(record["message"], spammers[seq - 1]);
  }
  EXPECT_EQ(seq, spammers.size());
  journaled.journal.clear();
  expectSame(journaled, plain);
}

}  // namespace
}  // namespace badmark
