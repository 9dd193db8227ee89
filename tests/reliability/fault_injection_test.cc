// Faults at the system's level, one at a time, at every call of a kind a
// clean run makes: each ends the run with its report and number, leaves
// exactly the writes made before it and those of the marks decided before
// it, and leaves no file open. Only a
// probe answers a fault itself: a refused open reads as a missing file, a
// failing close goes unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "reliability/board.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
using testing::Files;
using testing::RecordingPlatform;
using testing::TempDir;
using testing::upperText;

struct Fault {
  const char* name;
  Call call;
  int error;
  std::int64_t shortCount;  // -1: the call fails with `error`
  std::uint16_t number;     // the run error it must end with
};

const Fault FAULTS[] = {
    {"write: disk full", Call::PWRITE, ENOSPC, -1, ERR_DISK_FULL},
    {"write: I/O error", Call::PWRITE, EIO, -1, ERR_DEVICE_IO},
    {"write: read-only medium", Call::PWRITE, EROFS, -1, ERR_PERMISSION_DENIED},
    {"write: one byte taken", Call::PWRITE, 0, 1, ERR_DISK_FULL},
    {"write: nothing taken", Call::PWRITE, 0, 0, ERR_DISK_FULL},
    {"list read: I/O error", Call::READ, EIO, -1, ERR_DEVICE_IO},
    {"record read: I/O error", Call::PREAD, EIO, -1, ERR_DEVICE_IO},
    {"open: I/O error", Call::OPEN, EIO, -1, ERR_DEVICE_IO},
    {"open: access refused", Call::OPEN, EACCES, -1, ERR_PATH_FILE_ACCESS},
    {"lock: held by another", Call::LOCK, EAGAIN, -1, ERR_PERMISSION_DENIED},
    {"lock: no locks left", Call::LOCK, ENOLCK, -1, ERR_PATH_FILE_ACCESS},
    {"close: I/O error", Call::CLOSE, EIO, -1, ERR_DEVICE_IO},
};

bool isReportLine(const std::string& text, std::uint16_t number) {
  const std::string head = "\r\n" + std::string(errorText(number)) +
                           " in module FELDOR15 at address ";
  if (text.size() != head.size() + 11 || text.compare(0, head.size(), head)) {
    return false;
  }
  for (std::size_t i = head.size(); i < head.size() + 9; ++i) {
    const char c = text[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == head.size() + 4 ? c != ':' : !hex) return false;
  }
  return text.compare(text.size() - 2, 2, "\r\n") == 0;
}

// A probe opens a file only to see that it is there and closes it at
// once; a refused probe reads as a missing file.
bool isProbe(const std::vector<testing::LoggedCall>& calls, std::size_t at) {
  for (std::size_t i = at + 1; i < calls.size(); ++i) {
    if (calls[i].path == calls[at].path) return calls[i].call == Call::CLOSE;
  }
  return false;
}

// A probe's close: its outcome does not matter, the file was there.
bool isProbeClose(const std::vector<testing::LoggedCall>& calls,
                  std::size_t at) {
  for (std::size_t i = at; i-- > 0;) {
    if (calls[i].path == calls[at].path) {
      return calls[i].call == Call::OPEN && isProbe(calls, i);
    }
  }
  return false;
}

std::string missingLine(const std::string& path) {
  const bool list = path == "NITS" || path == "MSGBASES";
  return (list ? path : upperText(path)) + " file missing!\r\n";
}

TEST(FaultInjectionTest, EveryFaultLeavesExactlyTheWritesBeforeIt) {
  TempDir cleanDir;
  testing::writeBoard(cleanDir);
  const Files original = testing::snapshot(cleanDir.path());
  RecordingPlatform clean;
  ASSERT_EQ(testing::runBoard(cleanDir, clean), 0);
  ASSERT_EQ(clean.writes().size(), 8u) << "four marks, two writes each";

  // The log replays to what the clean run left on disk.
  Files replayed = original;
  for (const testing::LoggedWrite& w : clean.writes())
    testing::apply(replayed, w);
  ASSERT_EQ(replayed, testing::snapshot(cleanDir.path()));
  const std::vector<testing::MarkWrites> marks = testing::marksWritten(clean);

  int cases = 0;
  for (const Fault& fault : FAULTS) {
    std::vector<std::size_t> at;  // call-log index of each call of the kind
    for (std::size_t i = 0; i < clean.calls().size(); ++i) {
      if (clean.calls()[i].call == fault.call) at.push_back(i);
    }
    ASSERT_FALSE(at.empty()) << fault.name;
    for (std::size_t k = 1; k <= at.size(); ++k) {
      SCOPED_TRACE(std::string(fault.name) + ", call " + std::to_string(k) +
                   " on " + clean.calls()[at[k - 1]].path);
      ++cases;
      const std::size_t callIndex = at[k - 1];
      TempDir dir;
      testing::writeBoard(dir);
      RecordingPlatform platform;
      platform.addFault(FaultRule{fault.call, "*", static_cast<int>(k),
                                  fault.error, fault.shortCount});
      const int status = testing::runBoard(dir, platform);

      if (fault.call == Call::CLOSE && isProbeClose(clean.calls(), callIndex)) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(platform.output(), clean.output());
        EXPECT_EQ(testing::snapshot(dir.path()), replayed);
        EXPECT_EQ(platform.openAtExit(), std::vector<std::string>{});
        continue;
      }

      Files want = original;
      std::size_t writesBefore = 0;
      for (const testing::LoggedWrite& w : clean.writes()) {
        if (w.callIndex >= callIndex) break;
        testing::apply(want, w);
        ++writesBefore;
      }
      if (fault.shortCount > 0) {
        testing::LoggedWrite torn = clean.writes()[writesBefore];
        torn.bytes.resize(static_cast<std::size_t>(fault.shortCount));
        testing::apply(want, torn);
      }
      // A fault the walk meets comes after the marks decided before it,
      // shown and made first: the clean run's next ones. A batch's lines
      // leave after its writes: a fault among them shows the lines of the
      // batch's marks up to its own, and makes none of them.
      const std::string& output = platform.output();
      const std::size_t before = clean.calls()[callIndex].outputBefore;
      ASSERT_GE(output.size(), before);
      std::size_t shownEnd = before;
      std::size_t decided = 0;
      while (output.compare(shownEnd, 8, "badmark:") == 0) {
        shownEnd = output.find("\r\n", shownEnd) + 2;
        ++decided;
      }
      std::size_t next = 0;
      for (const testing::MarkWrites& m : marks) {
        if (m.header.callIndex >= callIndex) break;
        ++next;
      }
      const bool amongWrites =
          std::ranges::any_of(marks, [&](const testing::MarkWrites& m) {
            return m.header.callIndex <= callIndex &&
                   m.entry.callIndex >= callIndex;
          });
      if (amongWrites) decided = 0;
      for (std::size_t i = next; i < next + decided && i < marks.size(); ++i) {
        testing::apply(want, marks[i].header);
        testing::apply(want, marks[i].entry);
      }
      EXPECT_EQ(testing::snapshot(dir.path()), want);
      EXPECT_EQ(platform.openAtExit(), std::vector<std::string>{});

      EXPECT_EQ(output.substr(0, shownEnd), clean.output().substr(0, shownEnd));
      const std::string tail = output.substr(shownEnd);
      if (fault.call == Call::OPEN && isProbe(clean.calls(), callIndex)) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(tail, missingLine(clean.calls()[callIndex].path));
      } else {
        EXPECT_EQ(status, fault.number);
        EXPECT_TRUE(isReportLine(tail, fault.number)) << tail;
      }
    }
  }
  RecordProperty("cases", cases);
}

}  // namespace
}  // namespace badmark
