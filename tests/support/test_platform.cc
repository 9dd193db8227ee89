/*
 * Passes file calls on to the real platform, letting fault rules make chosen ones fail or fall
 * short on the way. Opening a file records its path under its descriptor, so that later calls,
 * which carry only the descriptor, can be matched by path until close drops the entry. Console
 * output, keys, signal bytes and the fake clock are kept in memory, where a test sets them
 * beforehand or reads them afterwards. ScopedRun sets up one run over such a platform, and exit
 * ends it by an exception that exitStatusOf turns back into a status.
 */
#include "support/test_platform.h"

#ifndef _WIN32
#include <fnmatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>

#include "errors/run_context.h"
#include "run/start_up.h"

namespace badmark::testing {

// In order of descriptor number; a path opened twice and still open is listed twice.
std::vector<std::string> TestPlatform::openPaths() const {
  std::vector<std::string> out;
  for (const auto& [fd, path] : paths_) out.push_back(path);
  return out;
}

namespace {

// Whether `path` matches the fault pattern: fnmatch where the system has
// it, else the same `*` and `?` wildcards.
bool matchesPattern(const char* pattern, const char* path) {
#ifndef _WIN32
  // With no flags `*` also crosses slashes, so "*.ndx" matches "/a/b/main.ndx". Bracket sets work
  // only here; the other branch compares brackets literally.
  return fnmatch(pattern, path, 0) == 0;
#else
  if (*pattern == '\0') return *path == '\0';
  if (*pattern == '*') {
    // Tries the rest of the pattern on every suffix, the empty one included: the match comes
    // before the end test so that a trailing `*` can match nothing.
    for (const char* rest = path;; ++rest) {
      if (matchesPattern(pattern + 1, rest)) return true;
      if (*rest == '\0') return false;
    }
  }
  // Checked ahead of `?`, which needs a character to stand for.
  if (*path == '\0') return false;
  if (*pattern != '?' && *pattern != *path) return false;
  return matchesPattern(pattern + 1, path + 1);
#endif
}

}  // namespace

// The hook runs first, so a fault it adds already applies to this call. The result points into
// `rules_` and holds only until the next addFault.
const FaultRule* TestPlatform::fault(Call call, const std::string& path) {
  if (hook_) hook_(call, path);
  return ruleFor(call, path);
}

const FaultRule* TestPlatform::ruleFor(Call call, const std::string& path) {
  for (ActiveRule& active : rules_) {
    if (active.rule.call != call) continue;
    if (!matchesPattern(active.rule.pathPattern.c_str(), path.c_str())) {
      continue;
    }
    // A rule counts the calls it matches even when it does not fire, but a firing rule hides the
    // call from the rules after it. With nth 1 and then nth 2 on the same calls, the first fires
    // on call 1 and the second on call 3, having seen only calls 2 and 3.
    ++active.seen;
    if (active.rule.nth == 0 || active.rule.nth == active.seen) {
      return &active.rule;
    }
  }
  return nullptr;
}

// A descriptor not opened through this platform has an empty path, which the default pattern "*"
// still matches.
std::string TestPlatform::pathOf(int fd) const {
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

SysResult<int> TestPlatform::open(const std::string& path, Access access,
                                  bool nonBlocking) {
  if (const FaultRule* f = fault(Call::OPEN, path)) return {.error = f->error};
  SysResult<int> r = real_.open(path, access, nonBlocking);
  // Only a successful open is recorded; a descriptor number used again takes the new path.
  if (r.ok()) paths_[r.value] = path;
  return r;
}

SysResult<void> TestPlatform::close(int fd) {
  // Copied before the entry is erased. The real close happens even under a fault, so a simulated
  // failure leaks no descriptor; only the reported result changes.
  const std::string path = pathOf(fd);
  const FaultRule* f = fault(Call::CLOSE, path);
  paths_.erase(fd);
  const SysResult<void> closed = real_.close(fd);
  return f ? SysResult<void>{.error = f->error} : closed;
}

SysResult<std::size_t> TestPlatform::read(int fd,
                                          std::span<std::uint8_t> buffer) {
  if (const FaultRule* f = fault(Call::READ, pathOf(fd))) {
    if (f->shortCount < 0) return {.error = f->error};
    // A short count of 4 on a 512-byte buffer asks the system for 4 bytes; a count beyond the
    // buffer leaves it whole.
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.read(fd, buffer);
}

SysResult<std::size_t> TestPlatform::pread(int fd,
                                           std::span<std::uint8_t> buffer,
                                           std::uint64_t offset) {
  if (const FaultRule* f = fault(Call::PREAD, pathOf(fd))) {
    if (f->shortCount < 0) return {.error = f->error};
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.pread(fd, buffer, offset);
}

SysResult<std::size_t> TestPlatform::pwrite(
    int fd, std::span<const std::uint8_t> buffer, std::uint64_t offset) {
  if (const FaultRule* f = fault(Call::PWRITE, pathOf(fd))) {
    if (f->shortCount < 0) return {.error = f->error};
    // The shortened part is really written, so the file holds what a partial write would leave.
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.pwrite(fd, buffer, offset);
}

SysResult<void> TestPlatform::lock(int fd, LockKind kind) {
  if (const FaultRule* f = fault(Call::LOCK, pathOf(fd))) {
    return {.error = f->error};
  }
  return real_.lock(fd, kind);
}

// Neither hook nor rule sees this call; STAT rules apply to pathStatus alone.
SysResult<FileStatus> TestPlatform::status(int fd) { return real_.status(fd); }

SysResult<FileStatus> TestPlatform::pathStatus(const std::string& path) {
  if (const FaultRule* f = fault(Call::STAT, path)) return {.error = f->error};
  return real_.pathStatus(path);
}

SysResult<std::string> TestPlatform::utcTime() {
  if (clock) return {.value = *clock};
  return real_.utcTime();
}

SysResult<int> TestPlatform::openAppend(const std::string& path) {
  if (const FaultRule* f = fault(Call::OPEN, path)) return {.error = f->error};
  SysResult<int> r = real_.openAppend(path);
  if (r.ok()) paths_[r.value] = path;
  return r;
}

// APPEND rules count lines, not calls: the lines a call appends before the
// one a rule falls on are taken whole, as a system takes the bytes it can
// before it refuses the rest.
SysResult<std::size_t> TestPlatform::append(
    int fd, std::span<const std::uint8_t> bytes) {
  const std::string path = pathOf(fd);
  // Called once per append, however many lines it holds; the loop below therefore uses ruleFor and
  // not fault.
  if (hook_) hook_(Call::APPEND, path);
  if (bytes.empty()) return real_.append(fd, bytes);
  std::size_t start = 0;
  do {
    const auto lf =
        std::find(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  bytes.end(), std::uint8_t{'\n'});
    // One past the LF, or the end of the bytes: an unterminated tail counts as a line too.
    const std::size_t end =
        lf == bytes.end() ? bytes.size()
                          : static_cast<std::size_t>(lf - bytes.begin()) + 1;
    if (const FaultRule* f = ruleFor(Call::APPEND, path)) {
      const std::size_t taken =
          f->shortCount < 0
              ? start
              : start +
                    std::min<std::size_t>(
                        end - start, static_cast<std::size_t>(f->shortCount));
      const SysResult<std::size_t> put = real_.append(fd, bytes.first(taken));
      // A real failure takes precedence over the simulated one.
      if (!put.ok() || f->shortCount >= 0) return put;
      return {put.value, f->error};
    }
    start = end;
  } while (start < bytes.size());
  return real_.append(fd, bytes);
}

SysResult<void> TestPlatform::truncate(int fd, std::uint64_t length) {
  if (const FaultRule* f = fault(Call::TRUNCATE, pathOf(fd))) {
    return {.error = f->error};
  }
  return real_.truncate(fd, length);
}

SysResult<void> TestPlatform::syncData(int fd) {
  if (const FaultRule* f = fault(Call::SYNC, pathOf(fd))) {
    return {.error = f->error};
  }
  // The rules come first, so a SYNC fault fires even when syncs do not reach the disk.
  return syncsReachDisk ? real_.syncData(fd) : SysResult<void>{};
}

// A rule for SYNC on the directory's path refuses its sync.
SysResult<void> TestPlatform::syncDirectory(const std::string& dir) {
  if (const FaultRule* f = fault(Call::SYNC, dir)) return {.error = f->error};
  // A sync refused by a rule is not listed.
  syncedDirectories.push_back(dir);
  return syncsReachDisk ? real_.syncDirectory(dir) : SysResult<void>{};
}

SysResult<void> TestPlatform::randomBytes(std::span<std::uint8_t> bytes) {
  return real_.randomBytes(bytes);
}

SysResult<std::vector<std::string>> TestPlatform::listDirectory(
    const std::string& dir) {
  if (const FaultRule* f = fault(Call::LIST, dir)) return {.error = f->error};
  return real_.listDirectory(dir);
}

SysResult<void> TestPlatform::writeStdout(std::span<const std::uint8_t> bytes) {
  ++stdoutWrites_;
  stdout_.append(bytes.begin(), bytes.end());
  return {};
}

SysResult<void> TestPlatform::writeStderr(std::span<const std::uint8_t> bytes) {
  stderr_.append(bytes.begin(), bytes.end());
  return {};
}

bool TestPlatform::isTerminal(int fd) {
  return fd == 0 ? terminalIn : fd == 1 ? terminalOut : fd == 2 && terminalErr;
}

SysResult<TerminalSize> TestPlatform::terminalSize(int) {
  if (!size) return {.error = ENOTTY};
  return {.value = *size};
}

void TestPlatform::writeOnFatalSignalFirst(
    std::span<const std::uint8_t> collected,
    const std::atomic<std::size_t>& used) {
  // Both are borrowed, not copied, and must outlive their use here; collectedAtSignal reads the
  // counter when called and so sees output added since.
  collected_ = collected;
  collectedUsed_ = &used;
}

std::string TestPlatform::collectedAtSignal() const {
  if (collectedUsed_ == nullptr) return "";
  const auto bytes = collected_.first(collectedUsed_->load());
  return std::string(bytes.begin(), bytes.end());
}

void TestPlatform::writeOnFatalSignal(std::span<const std::uint8_t> bytes) {
  signalBytes_ = std::string(bytes.begin(), bytes.end());
}

SysResult<bool> TestPlatform::readKeyRaw() {
  // Noted before the terminal check, so a refused read leaves an entry too.
  keyWaits_.push_back(stdout_.size());
  if (!terminalIn) return {.error = ENOTTY};
  if (keys.empty()) return {.value = false};
  keys.erase(keys.begin());
  return {.value = true};
}

void TestPlatform::writeOnContinue(std::span<const std::uint8_t> bytes) {
  continueBytes_ = std::string(bytes.begin(), bytes.end());
}

bool TestPlatform::takeContinued() {
  const bool was = continued;
  continued = false;
  return was;
}

bool TestPlatform::showsScreen() {
  const std::optional<std::string> term = environment("TERM");
  return term && !term->empty() && *term != "dumb";
}

std::optional<std::string> TestPlatform::environment(const std::string& name) {
  const auto it = environmentVariables.find(name);
  if (it == environmentVariables.end()) return std::nullopt;
  return it->second;
}

std::int64_t TestPlatform::monotonicMilliseconds() {
  return fakeClock ? clock_ : real_.monotonicMilliseconds();
}

void TestPlatform::sleepMilliseconds(std::int64_t milliseconds) {
  if (!fakeClock) {
    real_.sleepMilliseconds(milliseconds);
    return;
  }
  sleeps_.push_back(milliseconds);
  // The fake clock starts at 0: sleeps of 50 and 100 bring it to 150.
  clock_ += milliseconds;
}

SysResult<void> TestPlatform::changeDirectory(const std::string& dir) {
  directoryChanges_.push_back(dir);
  return {.error = changeDirectoryError};
}

SysResult<std::string> TestPlatform::currentDirectory() {
  // Does not follow changeDirectory, which only records its argument.
  if (workingDirectory) return {.value = *workingDirectory};
  return real_.currentDirectory();
}

// Unwinds the stack, so destructors run on the way out. TestExit has no base class: a handler for
// std::exception lets it pass, but `catch (...)` would swallow it.
void TestPlatform::exit(int status) { throw TestExit{status}; }

ScopedRun::ScopedRun(TestPlatform& platform)
    : console_(std::make_unique<Console>(platform)) {
  startUp(platform, *console_);
}

ScopedRun::~ScopedRun() {
  // The new-handler and the run context belong to the process, not to this object, and would
  // otherwise carry over into the next run.
  std::set_new_handler(nullptr);
  console_.reset();
  runContext() = RunContext{};
}

std::string withLinesMasked(std::string output) {
  static const std::string AT = " at address ";
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  };
  // The replacement has the length of what it replaces, so positions found stay valid.
  for (std::size_t at = output.find(AT); at != std::string::npos;
       at = output.find(AT, at + 1)) {
    const std::size_t start = at + AT.size();
    // Any later match would lie still nearer the end, so none could hold the nine characters
    // either.
    if (output.size() < start + 9) break;
    bool wellFormed = output[start + 4] == ':';
    for (std::size_t i = 0; i < 9; ++i) {
      // Index 4 is the colon; the other eight must be digits or capital A to F. "0201:00A3"
      // becomes "0201:LLLL", while "0201:00a3" stays.
      wellFormed = wellFormed && (i == 4 || hex(output[start + i]));
    }
    if (wellFormed) output.replace(start + 5, 4, "LLLL");
  }
  return output;
}

// Only TestExit is caught; any other exception goes on to the caller.
int exitStatusOf(const std::function<void()>& body, int ifReturned) {
  try {
    body();
  } catch (const TestExit& e) {
    return e.status;
  }
  return ifReturned;
}

}  // namespace badmark::testing
