/*
 * Exercises RecordFile against real files in temporary directories: how records are placed and
 * cut, which opens are refused, how locks are shared, and what is left on disk after a failure.
 * Most tests are tables whose rows give an input and the error number expected, with 0 for a call
 * that returns. Each test builds a TestPlatform first, then a ScopedRun on it, then the
 * RecordFile, so that injected faults, the printed report and the list of open paths all belong to
 * that run. After the action the tests read the file back and check that no path is still open.
 * Locks are tried both within the process and from forked children that report through exit codes
 * or pipes.
 */
#include "fileio/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "errors/error_numbers.h"
#include "fileio/probe.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using namespace std::string_literals;
using testing::Call;
using testing::FaultRule;
using testing::outcomeOf;
using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

// Copies every character, zeros included, since the length comes from the string and not from a
// terminator.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

// Built from the range, so zero bytes stay in the text and a record such as "89" followed by two
// zeros compares at its full four bytes.
std::string textOf(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// Counts error reports by the words that stand between the message and its address. The search
// resumes one character after each hit, so two reports in one output give 2 and empty output gives
// 0.
int reportsIn(const std::string& output) {
  int n = 0;
  for (std::size_t at = output.find(" in module "); at != std::string::npos;
       at = output.find(" in module ", at + 1)) {
    ++n;
  }
  return n;
}

// Counts direct entries only: the iterator does not go into subdirectories and leaves out "." and
// "..", so an empty directory gives 0.
std::size_t entriesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir)) {
    ++n;
  }
  return n;
}

// Opens a file the test made; finding none fails the test.
void openMade(RecordFile& file, const std::string& path,
              std::int16_t recordLength,
              RecordAccess access = RecordAccess::READ_WRITE) {
  // EXPECT rather than ASSERT: a wrong answer is recorded as a failure, but control still returns
  // to the caller, which goes on with its own checks.
  EXPECT_EQ(file.openIfPresent(path, recordLength, access),
            RecordFile::OpenResult::OPENED);
}

// What a table expects of an open that found no file: answered, not raised.
constexpr int ANSWERED_MISSING = -1;

// Each row runs one read or write on a freshly written file and checks the status, the bytes read
// and the whole file afterwards. A refused call must leave the file as it was, and a read must
// never lengthen it.
TEST(RecordFileTest, RecordRules) {
  enum class Op { GET, PUT };
  struct Case {
    const char* name;
    std::string before;
    std::int16_t recordLength;
    Op op;
    std::int32_t recordNumber;
    std::size_t length;  // of the buffer
    std::string data;    // written by PUT, expected from GET
    int want;            // 0 when the call returns
    std::string after;
  };
  const std::string ten = "0123456789";
  // Made by count, because a plain literal of zeros would convert to an empty string. The rows
  // below use the s suffix for the same reason: "89\0\0"s holds four characters.
  const std::string zeros4(4, '\0');
  // Record n of length L starts at byte (n - 1) * L. With ten bytes and L 4, record 3 starts at 8,
  // finds "89" and is filled up with zeros. The limit is 2^32 bytes: record 2^30 of length 4 ends
  // exactly there and reads as zeros, while the next one would start there and gives 63. With L
  // 128 the same edge falls at record 2^25. A buffer shorter than L moves only its own length; a
  // longer one gives 59.
  const Case cases[] = {
      {"empty file reads zeros", "", 4, Op::GET, 1, 4, zeros4, 0, ""},
      {"stored record", ten, 4, Op::GET, 2, 4, "4567", 0, ten},
      {"record cut by the end", ten, 4, Op::GET, 3, 4, "89\0\0"s, 0, ten},
      {"record past the end", ten, 4, Op::GET, 4, 4, zeros4, 0, ten},
      {"last addressable, L 4", ten, 4, Op::GET, 1 << 30, 4, zeros4, 0, ten},
      {"first unaddressable, L 4", ten, 4, Op::GET, (1 << 30) + 1, 4, "", 63,
       ten},
      {"last addressable, L 128", ten, 128, Op::GET, 1 << 25, 128,
       std::string(128, '\0'), 0, ten},
      {"first unaddressable, L 128", ten, 128, Op::GET, (1 << 25) + 1, 128, "",
       63, ten},
      {"largest number, L 1", ten, 1, Op::GET, INT32_MAX, 1, "\0"s, 0, ten},
      {"read L - 1", ten, 4, Op::GET, 2, 3, "456", 0, ten},
      {"read L + 1", ten, 4, Op::GET, 2, 5, "", 59, ten},
      {"read record 0", ten, 4, Op::GET, 0, 4, "", 63, ten},
      {"read most negative", ten, 4, Op::GET, INT32_MIN, 4, "", 63, ten},
      {"write record 0", ten, 4, Op::PUT, 0, 4, "abcd", 63, ten},
      {"write record -5", ten, 4, Op::PUT, -5, 4, "abcd", 63, ten},
      {"write L + 1", ten, 4, Op::PUT, 1, 5, "abcde", 59, ten},
      {"write whole record", ten, 4, Op::PUT, 1, 4, "wxyz", 0, "wxyz456789"},
      {"write L - 1 keeps last byte", ten, 4, Op::PUT, 2, 3, "abc", 0,
       "0123abc789"},
      {"write over the cut record", ten, 4, Op::PUT, 3, 4, "abcd", 0,
       "01234567abcd"},
      {"write beyond the end", "01234567", 4, Op::PUT, 5, 4, "abcd", 0,
       "01234567" + std::string(8, '\0') + "abcd"},
  };
  TempDir dir;
  // One path serves all rows, so each row must write its starting content again before it opens
  // the file.
  const std::string path = dir / "BASE";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh platform and run for each row, so that a run ended by one row's error leaves nothing
    // behind for the next.
    TestPlatform platform;
    ScopedRun run(platform);
    testing::writeFile(path, c.before);
    RecordFile file;
    openMade(file, path, c.recordLength);
    // Two guard bytes after the buffer show that nothing beyond it moves.
    std::vector<std::uint8_t> buffer(c.length + 2, 0xAA);
    const std::vector<std::uint8_t> data = bytesOf(c.data);
    // The status is 0 if the call returns and the error number if it ends the run, so rows that
    // succeed and rows that fail share one comparison.
    const int status = outcomeOf([&] {
      if (c.op == Op::GET) {
        // The span passed is only c.length bytes long; the two guard bytes lie outside it and must
        // still be 0xAA after the read.
        file.getRecord(c.recordNumber, std::span(buffer).first(c.length));
      } else {
        file.putRecord(c.recordNumber, data);
      }
    });
    EXPECT_EQ(status, c.want);
    // The buffer is compared only after a successful read; rows that expect an error give no data
    // to compare with.
    if (c.op == Op::GET && c.want == 0) {
      EXPECT_EQ(textOf(std::span(buffer).first(c.length)), c.data);
      EXPECT_EQ(textOf(std::span(buffer).last(2)), "\xAA\xAA");
    }
    // Also reached after a refused call. The file is read back only once it has been closed.
    file.close();
    EXPECT_EQ(testing::readFile(path), c.after);
    EXPECT_TRUE(platform.openPaths().empty());
  }
}

// Follows one file through several opens to show that opening neither truncates nor pads it, and
// that a record written before a close is found after the next open.
TEST(RecordFileTest, OpenKeepsTheFileAndRecordsPersist) {
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  const std::string path = dir / "BASE.ndx";
  testing::writeFile(path, "");

  RecordFile file;
  openMade(file, path, 4);
  EXPECT_EQ(testing::readFile(path), "");
  const std::vector<std::uint8_t> entry = {0x00, 0x00, 0xA0, 0x83};
  // Writing record 2 of an empty file starts at byte 4, so the four bytes of record 1 come into
  // being as zeros.
  file.putRecord(2, entry);
  // Filled with 0xAA, so that a read which stored nothing could not pass for the entry.
  std::vector<std::uint8_t> back(4, 0xAA);
  file.getRecord(2, back);
  EXPECT_EQ(back, entry);
  file.close();
  file.close();  // closing a closed file does nothing
  EXPECT_FALSE(file.isOpen());

  // Reopened, with another length: the file is exactly as left.
  const std::string left = "\0\0\0\0\0\0\xA0\x83"s;
  EXPECT_EQ(testing::readFile(path), left);
  // A record length of 128 is far more than the 8 bytes present; the open must not stretch the
  // file to a whole record.
  openMade(file, path, 128);
  file.close();
  EXPECT_EQ(testing::readFile(path), left);
  openMade(file, path, 4);
  file.getRecord(2, back);
  EXPECT_EQ(back, entry);
  file.close();
  EXPECT_TRUE(platform.openPaths().empty());
}

// Calls made in the wrong state end the run with 52 when the file is closed and 55 when it is
// already open. None of them may change the file.
TEST(RecordFileTest, StateChecks) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  std::vector<std::uint8_t> buffer(4);
  struct Case {
    const char* name;
    std::function<void(RecordFile&)> body;
    int want;
  };
  // Record 0 of a closed file breaks two rules at once and must give 63, not 52, which pins down
  // the order of the checks.
  const Case cases[] = {
      // The record number is tested before the state.
      {"record 0 of a closed file",
       [&](RecordFile& f) { f.getRecord(0, buffer); }, 63},
      {"read a closed file", [&](RecordFile& f) { f.getRecord(1, buffer); },
       52},
      {"write a closed file", [&](RecordFile& f) { f.putRecord(1, buffer); },
       52},
      {"open twice",
       [&](RecordFile& f) {
         openMade(f, path, 4);
         openMade(f, path, 4);
       },
       55},
      {"read after close",
       [&](RecordFile& f) {
         openMade(f, path, 4);
         f.close();
         f.getRecord(1, buffer);
       },
       52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    ScopedRun run(platform);
    RecordFile file;
    EXPECT_EQ(testing::exitStatusOf([&] { c.body(file); }), c.want);
    // The "open twice" row never closes the file itself, so an empty list here shows that the end
    // of the run closed it.
    EXPECT_TRUE(platform.openPaths().empty());
    EXPECT_EQ(testing::readFile(path), "0123");
  }
}

// Checks what an open makes of the path and record length alone, without injected faults. Refusals
// end the run with a number, while a file that is merely absent comes back as an answer.
TEST(RecordFileTest, OpenRefusesNamesAndKinds) {
  struct Case {
    const char* name;
    std::string path;  // relative to a directory holding FILE, SUB, FIFO
    std::int16_t recordLength;
    int want;  // 0 when the open succeeds, or ANSWERED_MISSING
  };
  // The order of checks shows in rows that break more than one rule: "NEW" does not exist, yet
  // lengths 0 and -1 give 5 rather than the missing answer. The long names pass the usual Linux
  // limits, 255 bytes for one name and 4096 for a path. Device names count whatever their case and
  // whatever follows the colon, but only at the start of the path and with the colon present.
  const Case cases[] = {
      {"empty path", "", 4, 52},
      {"embedded nul", "BA\0SE"s, 4, 64},
      {"longer than the system takes", std::string(5000, 'a'), 4, 64},
      {"name too long for the system", std::string(300, 'a'), 4, 64},
      {"length 0", "NEW", 0, 5},
      {"length -1", "NEW", -1, 5},
      {"keyboard", "KYBD:", 4, 68},
      {"mixed case", "cOm1:", 4, 68},
      {"device with a tail", "lpt3:REPORT", 4, 68},
      {"pipe device", "Pipe:", 4, 68},
      // Missing files, not devices: the open reaches the file system, and a
      // name that leads to no file is answered as missing, whatever part
      // of its path is missing; a path through a file is refused.
      {"device name without colon", "CONS", 4, ANSWERED_MISSING},
      {"not a device name", "COM3:", 4, ANSWERED_MISSING},
      {"device name inside", "xSCRN:", 4, ANSWERED_MISSING},
      {"directory", "SUB", 4, 75},
      {"directory with slash", "SUB/", 4, 75},
      {"fifo", "FIFO", 4, 68},
      {"character device", "/dev/null", 4, 68},
      {"missing directory", "NODIR/BASE", 4, ANSWERED_MISSING},
      {"trailing slash on missing", "SUB/NEW/", 4, ANSWERED_MISSING},
      {"through a file", "FILE/BASE", 4, 76},
      {"missing file in subdirectory", "SUB/NEW", 4, ANSWERED_MISSING},
      {"existing file", "FILE", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeFile(dir / "FILE", "x");
    // SUB stays empty, so FILE, SUB and FIFO are the three entries the count at the end expects; a
    // file created by any row, in either directory, would raise it.
    std::filesystem::create_directory(dir / "SUB");
    ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
    // Makes the relative paths of the table lead into the temporary directory. Declared after dir,
    // so it is destroyed before dir is.
    testing::ScopedChdir inside(dir.path());
    TestPlatform platform;
    ScopedRun run(platform);
    RecordFile file;
    // Kept apart from the status, because a missing file and an opened one both let the call
    // return.
    bool missing = false;
    const int status = outcomeOf([&] {
      missing = file.openIfPresent(c.path, c.recordLength) ==
                RecordFile::OpenResult::MISSING;
      file.close();
    });
    // The missing answer takes the place of the status, so a row expecting 0 passes only if the
    // file was really opened.
    EXPECT_EQ(missing ? ANSWERED_MISSING : status, c.want);
    EXPECT_TRUE(platform.openPaths().empty());
    // No open creates anything.
    EXPECT_EQ(entriesIn(dir.path()) + entriesIn(dir / "SUB"), 3u);
    EXPECT_EQ(testing::readFile(dir / "FILE"), "x");
  }
}

// Makes the system's open or lock call fail with a chosen errno and checks which error number the
// run ends with. The file exists and is sound, so the fault alone decides the outcome.
TEST(RecordFileTest, OpenRefusalsThroughThePlatform) {
  struct Case {
    const char* name;
    // Names the call, a path pattern, which occurrence of the call fails, and the errno it fails
    // with.
    FaultRule rule;
    std::uint16_t want;
  };
  // The number depends on the call as well as the errno: EACCES from the open is 75, but from the
  // lock it is 70, since a lock held by another may be reported as either EACCES or EAGAIN.
  const Case cases[] = {
      {"read-only file", {Call::OPEN, "*", 1, EACCES}, 75},
      {"write-protected medium", {Call::OPEN, "*", 1, EROFS}, 70},
      {"busy", {Call::OPEN, "*", 1, ETXTBSY}, 70},
      {"no handle free", {Call::OPEN, "*", 1, EMFILE}, 75},
      {"no memory", {Call::OPEN, "*", 1, ENOMEM}, 7},
      {"device fault", {Call::OPEN, "*", 1, EIO}, 57},
      {"no medium", {Call::OPEN, "*", 1, ENOMEDIUM}, 71},
      {"wrong medium", {Call::OPEN, "*", 1, EMEDIUMTYPE}, 72},
      {"no such unit", {Call::OPEN, "*", 1, ENXIO}, 68},
      {"locked elsewhere", {Call::LOCK, "*", 1, EAGAIN}, 70},
      {"locked elsewhere, EACCES", {Call::LOCK, "*", 1, EACCES}, 70},
      {"no locks left", {Call::LOCK, "*", 1, ENOLCK}, 75},
      {"no room", {Call::OPEN, "*", 1, ENOSPC}, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "BASE";
    testing::writeFile(path, "0123");
    TestPlatform platform;
    ScopedRun run(platform);
    // Must come before the open, as the rule is for the first call of its kind.
    platform.addFault(c.rule);
    RecordFile file;
    EXPECT_EQ(testing::exitStatusOf([&] { openMade(file, path, 4); }), c.want);
    EXPECT_NE(platform.output().find(errorText(c.want)), std::string::npos);
    // In the lock rows the file had already been opened when the fault struck, so this shows that
    // the descriptor was given back.
    EXPECT_TRUE(platform.openPaths().empty());
    EXPECT_EQ(testing::readFile(path), "0123");
  }
}

// A file gone at the open is answered, not raised, whichever the access;
// it is never created, and every other refusal still ends the run.
TEST(RecordFileTest, OpenIfPresentAnswersAFileGoneAtTheOpen) {
  struct Case {
    const char* name;
    bool exists;
    int openError;  // of the open itself; 0 for none
    RecordAccess access;
    int want;  // the run's end; 0 when the call returns
    bool opened;
  };
  // "Never there" has no file at all. The "gone" rows keep the file on disk and make only the open
  // itself report ENOENT, as if it had vanished just before; both must give the same answer.
  const Case cases[] = {
      {"present", true, 0, RecordAccess::READ_WRITE, 0, true},
      {"present, read-only", true, 0, RecordAccess::READ_ONLY, 0, true},
      {"never there", false, 0, RecordAccess::READ_WRITE, 0, false},
      {"gone at the open", true, ENOENT, RecordAccess::READ_WRITE, 0, false},
      {"gone, read-only", true, ENOENT, RecordAccess::READ_ONLY, 0, false},
      {"refused", true, EACCES, RecordAccess::READ_WRITE, 75, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "BASE";
    if (c.exists) testing::writeFile(path, "0123");
    TestPlatform platform;
    ScopedRun run(platform);
    if (c.openError != 0) platform.addFault({Call::OPEN, "*", 1, c.openError});
    RecordFile file;
    // Starts as OPENED so that MISSING can only have come from the call. For the rows that do
    // open, isOpen() is the telling check.
    RecordFile::OpenResult result = RecordFile::OpenResult::OPENED;
    EXPECT_EQ(
        outcomeOf([&] { result = file.openIfPresent(path, 4, c.access); }),
        c.want);
    EXPECT_EQ(file.isOpen(), c.opened);
    // When the run ends inside the call, nothing is assigned to result, so it is compared only if
    // the call returned.
    if (c.want == 0) {
      EXPECT_EQ(result, c.opened ? RecordFile::OpenResult::OPENED
                                 : RecordFile::OpenResult::MISSING);
    }
    file.close();
    EXPECT_TRUE(platform.openPaths().empty());
    // A file that was never there must still be absent, and one that was there must not have been
    // removed.
    EXPECT_EQ(testing::pathExists(path), c.exists);
    if (c.exists) {
      EXPECT_EQ(testing::readFile(path), "0123");
    }
    // An answered open is silent: neither success nor a missing file may print a report.
    if (c.want == 0) {
      EXPECT_EQ(platform.output(), "");
    }
  }
}

// Writes two records, reads one back, then makes the next transfer or the close fail. The two
// records already written must survive whatever happens to the third.
TEST(RecordFileTest, TransferFailuresKeepEarlierRecords) {
  enum class Op { GET, PUT, CLOSE };
  struct Case {
    const char* name;
    std::vector<FaultRule> rules;
    Op op;
    std::uint16_t want;
    std::string after;
  };
  // Records 1 and 2 as newly written, with record 3 still holding its old content.
  const std::string kept = "11112222CCCC";
  // The occurrence numbers count the calls made before the failing step: record 1 is read once, so
  // the second PREAD fails; two records are written, so the third PWRITE fails. A rule with errno
  // 0 and a fifth value lets the call succeed but move only that many bytes: with 1, the first "3"
  // of "3333" lands and record 3 becomes "3CCC". A short transfer is reported as 61, like a full
  // disk.
  const Case cases[] = {
      {"read device fault", {{Call::PREAD, "*", 2, EIO}}, Op::GET, 57, kept},
      {"read lock conflict",
       {{Call::PREAD, "*", 2, EAGAIN}},
       Op::GET,
       70,
       kept},
      {"read refused", {{Call::PREAD, "*", 2, EBADF}}, Op::GET, 75, kept},
      {"write device fault", {{Call::PWRITE, "*", 3, EIO}}, Op::PUT, 57, kept},
      {"write-protected", {{Call::PWRITE, "*", 3, EROFS}}, Op::PUT, 70, kept},
      {"write lock conflict",
       {{Call::PWRITE, "*", 3, EAGAIN}},
       Op::PUT,
       70,
       kept},
      {"disk full", {{Call::PWRITE, "*", 3, ENOSPC}}, Op::PUT, 61, kept},
      {"quota", {{Call::PWRITE, "*", 3, EDQUOT}}, Op::PUT, 61, kept},
      {"file too large", {{Call::PWRITE, "*", 3, EFBIG}}, Op::PUT, 61, kept},
      {"short write",
       {{Call::PWRITE, "*", 3, 0, 1}},
       Op::PUT,
       61,
       "111122223CCC"},
      {"nothing written", {{Call::PWRITE, "*", 3, 0, 0}}, Op::PUT, 61, kept},
      {"close fails", {{Call::CLOSE, "*", 1, EIO}}, Op::CLOSE, 57, kept},
      // The full disk is what the report names, not the close after it.
      {"disk full, close fails too",
       {{Call::PWRITE, "*", 3, ENOSPC}, {Call::CLOSE, "*", 1, EIO}},
       Op::PUT,
       61,
       kept},
  };
  TempDir dir;
  const std::string path = dir / "BASE";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(path, "AAAABBBBCCCC");
    TestPlatform platform;
    ScopedRun run(platform);
    for (const FaultRule& rule : c.rules) platform.addFault(rule);
    RecordFile file;
    openMade(file, path, 4);
    file.putRecord(1, bytesOf("1111"));
    file.putRecord(2, bytesOf("2222"));
    std::vector<std::uint8_t> buffer(4);
    // Besides checking the data, this uses up the first PREAD, which the read rows count on.
    file.getRecord(1, buffer);
    EXPECT_EQ(textOf(buffer), "1111");
    EXPECT_EQ(testing::exitStatusOf([&] {
                switch (c.op) {
                  case Op::GET:
                    file.getRecord(3, buffer);
                    break;
                  case Op::PUT:
                    file.putRecord(3, bytesOf("3333"));
                    break;
                  case Op::CLOSE:
                    file.close();
                    break;
                }
              }),
              c.want);
    // The message must begin at offset 2, so nothing but two characters may come before it in the
    // output.
    EXPECT_EQ(platform.output().find(errorText(c.want)), 2u);
    // One report even when the close fails after the write has: the second fault must not add a
    // report of its own.
    EXPECT_EQ(reportsIn(platform.output()), 1);
    // Holds for the failing close too: the object counts as closed although the system call
    // reported an error.
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(platform.openPaths().empty());
    EXPECT_EQ(testing::readFile(path), c.after);
  }
}

// A report carries the source line of the call that failed, as four hexadecimal digits. The test
// makes a write fail on a known line and looks for that number in the output.
TEST(RecordFileTest, ReportNamesTheCallersLine) {
  TempDir dir;
  TestPlatform platform;
  ScopedRun run(platform);
  platform.addFault({Call::PWRITE, "*", 1, ENOSPC});
  testing::writeFile(dir / "BASE", "");
  RecordFile file;
  openMade(file, dir / "BASE", 4);
  int line = 0;
  const auto failingWrite = [&] {
    // The call must stay on the very next line; anything put between the two, even a comment,
    // makes the expected number wrong.
    line = __LINE__ + 1;
    file.putRecord(1, bytesOf("1234"));
  };
  EXPECT_EQ(testing::exitStatusOf(failingWrite), 61);
  char address[16];
  std::snprintf(address, sizeof address, ":%04X\r\n", line);
  EXPECT_NE(platform.output().find("Disk full in module"), std::string::npos);
  EXPECT_NE(platform.output().find(address), std::string::npos);
}

// A second open file description of the same file, in this process.
TEST(RecordFileTest, SecondOpenOfAnOpenFileIs70) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  TestPlatform platform;
  ScopedRun run(platform);
  RecordFile first;
  openMade(first, path, 4);
  RecordFile second;
  // The lock belongs to the open file description and not to the process, so the second open meets
  // the first one's lock although both are in the same process.
  EXPECT_EQ(testing::exitStatusOf([&] { openMade(second, path, 4); }), 70);
  // Neither object is closed by the test; the end of the run has to close the first file as well
  // as the refused second one.
  EXPECT_TRUE(platform.openPaths().empty());
  EXPECT_EQ(testing::readFile(path), "0123");
}

// With IfLocked::ANSWER a lock held elsewhere is returned as LOCKED and the run goes on. A lock
// call that fails for another reason, here EIO, still ends the run.
TEST(RecordFileTest, AnOpenThatAnswersLockedPassesOverOnlyAnothersLock) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  {
    TestPlatform platform;
    ScopedRun run(platform);
    platform.addFault({Call::LOCK, "*", 1, EAGAIN});
    RecordFile file;
    EXPECT_EQ(file.openIfPresent(path, 4, RecordAccess::READ_WRITE, {},
                                 RecordFile::IfLocked::ANSWER),
              RecordFile::OpenResult::LOCKED);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(platform.openPaths().empty());
    // The fault was for the first lock only, so this attempt succeeds. It also shows that the same
    // object can be opened again after a LOCKED answer.
    EXPECT_EQ(file.openIfPresent(path, 4, RecordAccess::READ_WRITE, {},
                                 RecordFile::IfLocked::ANSWER),
              RecordFile::OpenResult::OPENED);
  }
  TestPlatform platform;
  ScopedRun run(platform);
  platform.addFault({Call::LOCK, "*", 1, EIO});
  RecordFile file;
  EXPECT_EQ(testing::exitStatusOf([&] {
              (void)file.openIfPresent(path, 4, RecordAccess::READ_WRITE, {},
                                       RecordFile::IfLocked::ANSWER);
            }),
            57);
  EXPECT_TRUE(platform.openPaths().empty());
}

// Tries an exclusive lock on `path` from a forked child: 0 granted,
// 1 refused as held by another, 2 anything else.
int childLockOutcome(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child opens the file anew. A descriptor inherited through fork shares the parent's open
    // file description, and so its lock, and would meet no conflict.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed, because start 0 with length 0 covers the whole file however long it grows, and
    // because the F_OFD commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // _exit ends the child without running the exit handlers or flushing the buffers it copied
    // from the test process.
    if (fd < 0) _exit(2);
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) _exit(0);
    _exit(errno == EAGAIN || errno == EACCES ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that did not exit normally counts as 2, so it cannot be taken for a granted or refused
  // lock.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

// Traditional fcntl locks vanish as soon as the process closes any descriptor of the file. This
// test checks that the lock survives such a close and goes only with the file's own.
TEST(RecordFileTest, LockOutlivesOtherDescriptorsAndIsReleasedOnClose) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  TestPlatform platform;
  ScopedRun run(platform);
  RecordFile file;
  openMade(file, path, 4);
  EXPECT_EQ(childLockOutcome(path), 1);
  // The probe opens and closes its own descriptor of the same file.
  EXPECT_TRUE(fileExists(path));
  EXPECT_EQ(childLockOutcome(path), 1);
  file.close();
  EXPECT_EQ(childLockOutcome(path), 0);
}

TEST(RecordFileTest, FileLockedByAnotherProcessIs70) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  // The child reports on ready whether it got the lock, then blocks on done, so it holds the lock
  // for as long as the parent needs.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const char granted = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
    (void)!write(ready[1], &granted, 1);
    char any;
    (void)!read(done[0], &any, 1);
    _exit(0);
  }
  char granted = 0;
  // Blocks until the child has tried for the lock; without this wait the open below could come
  // first and succeed.
  ASSERT_EQ(read(ready[0], &granted, 1), 1);
  ASSERT_TRUE(granted);
  {
    TestPlatform platform;
    ScopedRun run(platform);
    RecordFile file;
    EXPECT_EQ(testing::exitStatusOf([&] { openMade(file, path, 4); }), 70);
    EXPECT_TRUE(platform.openPaths().empty());
  }
  (void)!write(done[1], "x", 1);
  // The child's lock lasts until its descriptor is closed at exit, so the parent waits for that
  // before it opens the file again.
  waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);

  TestPlatform platform;
  ScopedRun run(platform);
  RecordFile file;
  openMade(file, path, 4);  // free again once the other process is gone
  file.close();
  EXPECT_EQ(testing::readFile(path), "0123");
}

// Holds a lock of `type` on `path` from a forked child until `release`.
class ChildLock {
 public:
  // Returns only after the child has reported, so the lock is either held or known to be refused
  // by then. If a pipe cannot be made, no child is started and granted() stays false.
  ChildLock(const std::string& path, short type) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A shared lock needs a descriptor open for reading and an exclusive one a descriptor open
      // for writing, so the mode follows the lock type.
      const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock fl {};
      fl.l_type = type;
      fl.l_whence = SEEK_SET;
      const char granted = fd >= 0 && fcntl(fd, F_OFD_SETLK, &fl) == 0;
      (void)!write(ready_[1], &granted, 1);
      char any;
      (void)!read(done_[0], &any, 1);
      _exit(0);
    }
    (void)!read(ready_[0], &granted_, 1);
  }
  // Lets the child go and waits for its exit, so the lock is gone by the time the destructor
  // returns.
  ~ChildLock() {
    (void)!write(done_[1], "x", 1);
    waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }
  bool granted() const { return granted_ != 0; }

 private:
  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
  // Changed only by the byte the child sends, so it stays 0 if none arrives.
  char granted_ = 0;
};

// A read-only open takes a shared lock: it succeeds beside another reader and gives 70 while a
// writer holds the file.
TEST(RecordFileTest, ReadOnlyOpenSharesWithReadersOnly) {
  TempDir dir;
  const std::string path = dir / "BASE";
  testing::writeFile(path, "0123");
  {
    SCOPED_TRACE("beside another reader");
    // Declared before the RecordFile and so destroyed after it: the other reader holds its lock
    // for the whole life of the open file.
    ChildLock reader(path, F_RDLCK);
    ASSERT_TRUE(reader.granted());
    TestPlatform platform;
    ScopedRun run(platform);
    RecordFile file;
    openMade(file, path, 4, RecordAccess::READ_ONLY);
    std::vector<std::uint8_t> record(4);
    file.getRecord(1, record);
    EXPECT_EQ(textOf(record), "0123");
    // Its own shared lock keeps a writer out while it is open.
    EXPECT_EQ(childLockOutcome(path), 1);
    file.close();
  }
  {
    SCOPED_TRACE("refused while a writer holds the file");
    ChildLock writer(path, F_WRLCK);
    ASSERT_TRUE(writer.granted());
    TestPlatform platform;
    ScopedRun run(platform);
    RecordFile file;
    EXPECT_EQ(testing::exitStatusOf(
                  [&] { openMade(file, path, 4, RecordAccess::READ_ONLY); }),
              70);
    EXPECT_TRUE(platform.openPaths().empty());
  }
  EXPECT_EQ(testing::readFile(path), "0123");
}

// Read-only access must leave the directory and the file as they were: a missing file is not
// created, and a write ends the run with 75.
TEST(RecordFileTest, ReadOnlyCreatesNothingAndRefusesEveryWrite) {
  TempDir dir;
  TestPlatform platform;
  ScopedRun run(platform);
  {
    SCOPED_TRACE("a missing file stays missing");
    RecordFile file;
    EXPECT_EQ(file.openIfPresent(dir / "GONE", 4, RecordAccess::READ_ONLY),
              RecordFile::OpenResult::MISSING);
    EXPECT_FALSE(file.isOpen());
    // The directory began empty, so any file made by the open would show in the count.
    EXPECT_EQ(entriesIn(dir.path()), 0u);
  }
  {
    SCOPED_TRACE("a write ends the run before it reaches the file");
    const std::string path = dir / "BASE";
    testing::writeFile(path, "0123");
    RecordFile file;
    openMade(file, path, 4, RecordAccess::READ_ONLY);
    EXPECT_EQ(
        testing::exitStatusOf([&] { file.putRecord(2, bytesOf("4567")); }), 75);
    EXPECT_NE(platform.output().find("Path/File access error in module"),
              std::string::npos);
    // Record 2 would have started at byte 4, so a write that got through would have lengthened the
    // file to eight bytes.
    EXPECT_EQ(testing::readFile(path), "0123");
  }
}

}  // namespace
}  // namespace badmark
