#pragma once

// The board the reliability tests run over: two small bases with four
// marks between them, and a platform that logs every file call of a run.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
struct Options;
}

namespace badmark::testing {

// Every file of a directory by name, with its bytes.
using Files = std::map<std::string, std::string>;

// Writes NITS, MSGBASES and the bases "first" and "second" into `dir`.
// "first" holds one message matching once and one matching twice,
// "second" one match, an empty entry and a killed one.
void writeBoard(const TempDir& dir);
Files snapshot(const std::string& dir);
// The snapshot without the journal "journal": the board's own files.
Files snapshotOfBases(const std::string& dir);
// The board's files as written, and as a run leaves them.
Files boardAsWritten();
Files boardAfterARun();

// A run of the board while another process holds one of its files: ends
// with `status`, the first base marked only when `firstDone`, the second
// only when the run ended 0, the report shown on a refusal, and no file
// left open.
void expectRunBesideAHolder(const TempDir& dir, int status, bool firstDone);

struct LoggedCall {
  Call call;
  std::string path;
  std::size_t outputBefore;  // bytes on standard output when it was made
};

struct LoggedWrite {
  std::size_t callIndex;  // into the call log
  std::string path;
  std::uint64_t offset;
  std::string bytes;  // as the system took them
};

// Logs every file call, every byte that reached a file, and the files
// still open when the run exits.
class RecordingPlatform : public TestPlatform {
 public:
  RecordingPlatform();

  SysResult<int> open(const std::string& path, Access access,
                      bool nonBlocking) override;
  SysResult<std::size_t> pwrite(int fd, std::span<const std::uint8_t> buffer,
                                std::uint64_t offset) override;
  [[noreturn]] void exit(int status) override;

  const std::vector<LoggedCall>& calls() const { return calls_; }
  const std::vector<LoggedWrite>& writes() const { return writes_; }
  // Taken at the exit itself: files that unwinding would release later
  // still count as left open.
  const std::vector<std::string>& openAtExit() const { return openAtExit_; }

 private:
  std::map<int, std::string> fdPaths_;
  std::vector<LoggedCall> calls_;
  std::vector<LoggedWrite> writes_;
  std::vector<std::string> openAtExit_;
};

// One in-process run of the driver in `dir`; its exit status.
int runBoard(const TempDir& dir, TestPlatform& platform);
// The same with `options`: a marking run, or an undo when they ask for one.
int runBoard(const TempDir& dir, TestPlatform& platform,
             const Options& options);

// The options of a run that keeps the journal "journal", and of an undo of
// it (only the marks of `names`, when given).
Options journaledRun();
Options undoRun(std::vector<std::string> names = {}, bool dryRun = false);

// `files` with `write` applied, as the system would store it.
void apply(Files& files, const LoggedWrite& write);

// A mark's two writes in a run's log.
struct MarkWrites {
  LoggedWrite header;
  LoggedWrite entry;
};
// The marks of a run that met no fault, in order: a batch writes its
// message headers, then its index entries in the same order.
std::vector<MarkWrites> marksWritten(const RecordingPlatform& run);

}  // namespace badmark::testing
