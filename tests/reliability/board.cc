/*
 * Lays out a small two-base board, runs the driver over it in-process and turns what happened into
 * data that tests can compare. A test writes the board, runs it on a platform, then compares
 * snapshots of the directory. With a recording platform, the logged writes can also be replayed
 * onto a snapshot or paired into marks. Each logged write points into the call log, so a call has
 * to be logged before its write is.
 */
#include "reliability/board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "run/driver.h"
#include "run/options.h"
#include "run/undo.h"
#include "sample_base.h"

namespace badmark::testing {

// The names differ in case from the NITS lines, so the marks depend on matching without regard to
// case. Message 2 matches once, message 3 by both names and message 7 once: four marks, hence the
// eight writes the fault test expects.
void writeBoard(const TempDir& dir) {
  sample::Base first;
  first.highMsg = 3;
  first.loMsg = 1;
  first.activeMsg = 3;
  first.ttlCallrs = 17;
  first.messages = {{1, "SYSOP", "ALL", 0},
                    {2, "JONES", "spammer", 0},
                    {3, "Spammer", "SPAMMER", 0}};
  sample::writeBase(dir / "first", first);

  sample::Base second;
  second.highMsg = 9;
  second.loMsg = 7;
  second.activeMsg = 2;
  second.ttlCallrs = 17;
  // Message 9 names TROLL too, but its 0xE2 is the byte a mark leaves in a header, so it adds no
  // mark.
  second.messages = {{7, "TROLL", "SYSOP", 0}, {9, "SYSOP", "TROLL", 0xE2}};
  // Entry 2 is empty; entry 3, the High Msg message, was killed by an
  // earlier run, so the walk ends at the end of the index.
  second.index = {2, 0, -3};
  sample::writeBase(dir / "second", second);

  writeFile(dir / "NITS", "SPAMMER\r\nTROLL\r\n");
  writeFile(dir / "MSGBASES", "first\r\nsecond\r\n");
}

Files snapshot(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Keys are bare names, so snapshots of different temporary directories can be equal.
    const std::string name = entry.path().filename().string();
    files[name] = readFile(entry.path().string());
  }
  return files;
}

Files snapshotOfBases(const std::string& dir) {
  Files files = snapshot(dir);
  files.erase("journal");
  return files;
}

Files boardAsWritten() {
  TempDir dir;
  writeBoard(dir);
  return snapshot(dir.path());
}

Files boardAfterARun() {
  TempDir dir;
  writeBoard(dir);
  TestPlatform platform;
  runBoard(dir, platform);
  return snapshot(dir.path());
}

void expectRunBesideAHolder(const TempDir& dir, int status, bool firstDone) {
  // Both references are built once, on the first call, and shared by later ones.
  static const Files original = boardAsWritten();
  static const Files done = boardAfterARun();
  TestPlatform platform;
  EXPECT_EQ(runBoard(dir, platform), status);
  const Files now = snapshot(dir.path());
  for (const char* name : {"first", "first.ndx"}) {
    EXPECT_EQ(now.at(name), (firstDone ? done : original).at(name)) << name;
  }
  for (const char* name : {"second", "second.ndx"}) {
    EXPECT_EQ(now.at(name), (status == 0 ? done : original).at(name)) << name;
  }
  if (status != 0) {
    EXPECT_NE(
        platform.output().find("\r\nPermission denied in module FELDOR15"),
        std::string::npos);
  }
  EXPECT_EQ(platform.openPaths(), std::vector<std::string>{});
}

RecordingPlatform::RecordingPlatform() {
  onCall([this](Call call, const std::string& path) {
    // The output size is taken as the call is made, so it counts only the bytes shown before it.
    calls_.push_back({call, path, output().size()});
  });
}

SysResult<int> RecordingPlatform::open(const std::string& path, Access access,
                                       bool nonBlocking) {
  const SysResult<int> opened = TestPlatform::open(path, access, nonBlocking);
  // pwrite gets only a descriptor; a number reused by a later open takes the newer path here.
  if (opened.ok()) fdPaths_[opened.value] = path;
  return opened;
}

SysResult<std::size_t> RecordingPlatform::pwrite(
    int fd, std::span<const std::uint8_t> buffer, std::uint64_t offset) {
  const SysResult<std::size_t> put = TestPlatform::pwrite(fd, buffer, offset);
  // A refusal reports the bytes that reached the file before it.
  if (put.ok() || put.value > 0) {
    // The hook has already logged this pwrite, so the last call is its own index.
    writes_.push_back(
        {calls_.size() - 1, fdPaths_[fd], offset,
         std::string(buffer.begin(),
                     buffer.begin() + static_cast<long>(put.value))});
  }
  return put;
}

void RecordingPlatform::exit(int status) {
  // Must come first: the base exit does not return.
  openAtExit_ = openPaths();
  TestPlatform::exit(status);
}

int runBoard(const TempDir& dir, TestPlatform& platform) {
  return runBoard(dir, platform, {});
}

int runBoard(const TempDir& dir, TestPlatform& platform,
             const Options& options) {
  // The run opens its files by relative name, so logged paths equal the snapshot keys.
  ScopedChdir here(dir.path());
  ScopedRun run(platform);
  // The fault and crash tests fault, count and kill at the reads one by
  // one; the read windows have tests of their own.
  Options alone = options;
  alone.readAlone = true;
  return exitStatusOf([&] {
    if (alone.undo) runUndo(alone, run.console());
    runDriver(alone, run.console());
  });
}

void apply(Files& files, const LoggedWrite& write) {
  std::string& bytes = files[write.path];
  const auto end = static_cast<std::size_t>(write.offset) + write.bytes.size();
  // Past the end, the gap is zero-filled: 4 bytes at offset 8 of a 6-byte file make it 12 long,
  // with bytes 6 and 7 zero.
  if (bytes.size() < end) bytes.resize(end, '\0');
  bytes.replace(static_cast<std::size_t>(write.offset), write.bytes.size(),
                write.bytes);
}

std::vector<MarkWrites> marksWritten(const RecordingPlatform& run) {
  std::vector<MarkWrites> marks;
  const std::vector<LoggedWrite>& writes = run.writes();
  // Each pass takes one batch. Three headers at 0 to 2 pair with entries 3 to 5, and the next
  // batch starts at 6. Any path not ending in ".ndx" counts as a header, so the log must hold only
  // base writes.
  for (std::size_t at = 0; at < writes.size();) {
    std::size_t headers = 0;
    while (at + headers < writes.size() &&
           !writes[at + headers].path.ends_with(".ndx")) {
      ++headers;
    }
    for (std::size_t i = 0; i < headers; ++i) {
      EXPECT_LT(at + headers + i, writes.size());
      // A log that stops inside a batch fails the test, yet the pairs completed so far are still
      // returned.
      if (at + headers + i >= writes.size()) return marks;
      marks.push_back({writes[at + i], writes[at + headers + i]});
    }
    at += 2 * headers;
    // With no header, `at` would not advance and the loop would never end.
    if (headers == 0) {
      ADD_FAILURE() << "an entry written before its header";
      break;
    }
  }
  return marks;
}

Options journaledRun() {
  Options options;
  options.journal = "journal";
  return options;
}

Options undoRun(std::vector<std::string> names, bool dryRun) {
  Options options;
  options.undo = "journal";
  options.undoNames = std::move(names);
  options.dryRun = dryRun;
  return options;
}

}  // namespace badmark::testing
