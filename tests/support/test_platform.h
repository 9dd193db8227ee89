#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/console.h"

namespace badmark::testing {

// Thrown by TestPlatform::exit, so that a test sees the end of a run.
struct TestExit {
  int status;
};

// APPEND and SYNC are the journal's writes and flushes; OPEN covers its
// open too.
enum class Call {
  OPEN,
  CLOSE,
  READ,
  PREAD,
  PWRITE,
  LOCK,
  LIST,
  APPEND,
  SYNC,
  STAT,
  TRUNCATE
};

// One fault: the `nth` matching call (1-based; 0 for every one) of kind
// `call` on a path matching `pathPattern` (fnmatch) fails with `error`, or,
// when `shortCount` is 0 or more, transfers only that many bytes. APPEND
// counts lines (each LF ends one) rather than calls: a fault on the nth
// line takes the lines before it in the same call whole.
struct FaultRule {
  Call call;
  std::string pathPattern = "*";
  int nth = 0;
  int error = 0;
  std::int64_t shortCount = -1;
};

// File calls go to the real system, so the bytes on disk are real; standard
// output is recorded; faults are applied by rule; exit throws TestExit.
class TestPlatform : public Platform {
 public:
  TestPlatform() : real_(systemPlatform()) {}

  void addFault(FaultRule rule) { rules_.push_back({std::move(rule), 0}); }
  // Runs before each call of `call` with the path of its file; a hook may
  // kill or stop the process to model a crash at that point.
  void onCall(std::function<void(Call, const std::string&)> hook) {
    hook_ = std::move(hook);
  }

  const std::string& output() const { return stdout_; }
  int stdoutWrites() const { return stdoutWrites_; }
  // The bytes a fatal signal would write, once armed.
  const std::optional<std::string>& signalBytes() const { return signalBytes_; }
  // The collected output a fatal signal would write first, now.
  std::string collectedAtSignal() const;
  bool brokenPipeIgnored() const { return brokenPipeIgnored_; }
  bool fileSizeSignalIgnored() const { return fileSizeSignalIgnored_; }
  const std::string& errors() const { return stderr_; }
  // Descriptors opened through this platform and not yet closed.
  std::vector<std::string> openPaths() const;

  bool terminalIn = false;
  bool terminalOut = false;
  bool terminalErr = false;
  std::optional<TerminalSize> size;
  // What environment() answers; a terminal with a working TERM unless a
  // test says otherwise.
  std::map<std::string, std::string> environmentVariables{{"TERM", "xterm"}};
  // A clock that stands still but for sleeps, which return at once and are
  // recorded.
  bool fakeClock = false;
  const std::vector<std::int64_t>& sleeps() const { return sleeps_; }
  // What changeDirectory answers, and the directories it was asked for.
  int changeDirectoryError = 0;
  const std::vector<std::string>& directoryChanges() const {
    return directoryChanges_;
  }
  std::optional<std::string> workingDirectory;
  // Played back by readKeyRaw, one byte per key; once used up, standard
  // input is at its end.
  std::string keys;
  // The length of output() at each readKeyRaw, so a test sees what stood
  // on the screen while the run waited for a key.
  const std::vector<std::size_t>& keyWaits() const { return keyWaits_; }

  SysResult<int> open(const std::string& path, Access access,
                      bool nonBlocking) override;
  SysResult<void> close(int fd) override;
  SysResult<std::size_t> read(int fd, std::span<std::uint8_t> buffer) override;
  SysResult<std::size_t> pread(int fd, std::span<std::uint8_t> buffer,
                               std::uint64_t offset) override;
  SysResult<std::size_t> pwrite(int fd, std::span<const std::uint8_t> buffer,
                                std::uint64_t offset) override;
  SysResult<void> lock(int fd, LockKind kind) override;
  SysResult<FileStatus> status(int fd) override;
  SysResult<FileStatus> pathStatus(const std::string& path) override;
  SysResult<std::string> readLink(const std::string& path) override {
    return real_.readLink(path);
  }
  SysResult<std::vector<std::string>> listDirectory(
      const std::string& dir) override;
  SysResult<void> writeStdout(std::span<const std::uint8_t> bytes) override;
  SysResult<void> writeStderr(std::span<const std::uint8_t> bytes) override;
  bool isTerminal(int fd) override;
  std::string describeError(int error) override {
    return real_.describeError(error);
  }
  // `size` when set, otherwise refused as for a stream with no terminal.
  SysResult<TerminalSize> terminalSize(int fd) override;
  void writeOnFatalSignal(std::span<const std::uint8_t> bytes) override;
  void writeOnFatalSignalFirst(std::span<const std::uint8_t> collected,
                               const std::atomic<std::size_t>& used) override;
  void ignoreBrokenPipe() override { brokenPipeIgnored_ = true; }
  SysResult<void> claimStandardHandles() override { return {}; }
  SysResult<bool> readKeyRaw() override;
  // Job control and held signals.
  void writeOnContinue(std::span<const std::uint8_t> bytes) override;
  bool takeContinued() override;
  void holdFatalSignals() override { held_ = true; }
  void releaseFatalSignals() override { held_ = false; }
  bool inForeground(int fd) override { return isTerminal(fd) && foreground; }
  std::optional<std::string> environment(const std::string& name) override;
  // As POSIX decides it, from the TERM of `environmentVariables`.
  bool showsScreen() override;
  void ignoreFileSizeSignal() override { fileSizeSignalIgnored_ = true; }
  // The real clock, unless `fakeClock`.
  std::int64_t monotonicMilliseconds() override;
  void sleepMilliseconds(std::int64_t milliseconds) override;
  // Recorded, never made: the test process keeps its directory.
  SysResult<void> changeDirectory(const std::string& dir) override;
  // `workingDirectory` when set, else the real one.
  SysResult<std::string> currentDirectory() override;
  // The journal and the diagnostics.
  // `clock` when set, else the real time.
  SysResult<std::string> utcTime() override;
  SysResult<int> openAppend(const std::string& path) override;
  SysResult<std::size_t> append(int fd,
                                std::span<const std::uint8_t> bytes) override;
  SysResult<void> truncate(int fd, std::uint64_t length) override;
  SysResult<void> unlock(int fd) override { return real_.unlock(fd); }
  SysResult<void> syncData(int fd) override;
  SysResult<void> syncDirectory(const std::string& dir) override;
  SysResult<void> randomBytes(std::span<std::uint8_t> bytes) override;
  std::optional<std::string> clock;
  // Off, a sync succeeds without reaching the system: for tests that model
  // the disk themselves and run many times over.
  bool syncsReachDisk = true;
  // Every directory synced, in order.
  std::vector<std::string> syncedDirectories;

  std::vector<std::string> arguments(int argc, char** argv) override {
    return real_.arguments(argc, argv);
  }
  [[noreturn]] void exit(int status) override;

  // Whether the run is in the terminal's foreground group, for the
  // handles that are terminals.
  bool foreground = true;
  // Set by a test to stand for a stop and continuation; takeContinued
  // answers it once.
  bool continued = false;
  // The bytes a continuation would write, once armed.
  const std::optional<std::string>& continueBytes() const {
    return continueBytes_;
  }
  bool signalsHeld() const { return held_; }

 private:
  struct ActiveRule {
    FaultRule rule;
    int seen;
  };
  // The rule that fires for this call, if any, after the hook.
  const FaultRule* fault(Call call, const std::string& path);
  // The same without the hook: a step of a call the hook has seen.
  const FaultRule* ruleFor(Call call, const std::string& path);
  std::string pathOf(int fd) const;

  Platform& real_;
  std::vector<ActiveRule> rules_;
  std::function<void(Call, const std::string&)> hook_;
  std::map<int, std::string> paths_;
  std::string stdout_;
  int stdoutWrites_ = 0;
  std::optional<std::string> signalBytes_;
  std::span<const std::uint8_t> collected_;
  const std::atomic<std::size_t>* collectedUsed_ = nullptr;
  bool brokenPipeIgnored_ = false;
  bool fileSizeSignalIgnored_ = false;
  std::int64_t clock_ = 0;
  std::vector<std::int64_t> sleeps_;
  std::vector<std::string> directoryChanges_;
  std::string stderr_;
  std::vector<std::size_t> keyWaits_;
  std::optional<std::string> continueBytes_;
  bool held_ = false;
};

// Starts a run over `platform` through the start-up that main uses, with
// its own console, for the life of the object.
class ScopedRun {
 public:
  explicit ScopedRun(TestPlatform& platform);
  ~ScopedRun();
  ScopedRun(const ScopedRun&) = delete;
  ScopedRun& operator=(const ScopedRun&) = delete;

  Console& console() { return *console_; }

 private:
  std::unique_ptr<Console> console_;
};

// `output` with the line half of every well-formed report address
// ("0201:00A3") replaced by "LLLL", so that a test pins the report without
// pinning line numbers. A malformed address is left as it is.
std::string withLinesMasked(std::string output);

// Runs `body`: the status the run ended with, or `ifReturned` when the run
// did not end (by default -1, for a body that must end the run).
int exitStatusOf(const std::function<void()>& body, int ifReturned = -1);

// For a body that may simply return: 0 then, as a completed run.
inline int outcomeOf(const std::function<void()>& body) {
  return exitStatusOf(body, 0);
}

}  // namespace badmark::testing
