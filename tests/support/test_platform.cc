#include "support/test_platform.h"

#include <fnmatch.h>

#include <cerrno>
#include <new>

#include "errors/run_context.h"
#include "run/start_up.h"

namespace badmark::testing {

std::vector<std::string> TestPlatform::openPaths() const {
  std::vector<std::string> out;
  for (const auto& [fd, path] : paths_) out.push_back(path);
  return out;
}

const FaultRule* TestPlatform::fault(Call call, const std::string& path) {
  if (hook_) hook_(call, path);
  for (ActiveRule& active : rules_) {
    if (active.rule.call != call) continue;
    if (fnmatch(active.rule.pathPattern.c_str(), path.c_str(), 0) != 0) {
      continue;
    }
    ++active.seen;
    if (active.rule.nth == 0 || active.rule.nth == active.seen) {
      return &active.rule;
    }
  }
  return nullptr;
}

std::string TestPlatform::pathOf(int fd) const {
  auto it = paths_.find(fd);
  return it == paths_.end() ? std::string() : it->second;
}

SysResult TestPlatform::open(const std::string& path, Access access,
                             bool nonBlocking) {
  if (const FaultRule* f = fault(Call::OPEN, path)) return {0, f->error};
  SysResult r = real_.open(path, access, nonBlocking);
  if (r.ok()) paths_[static_cast<int>(r.value)] = path;
  return r;
}

SysResult TestPlatform::create(const std::string& path) {
  if (const FaultRule* f = fault(Call::CREATE, path)) return {0, f->error};
  SysResult r = real_.create(path);
  if (r.ok()) paths_[static_cast<int>(r.value)] = path;
  return r;
}

int TestPlatform::close(int fd) {
  const std::string path = pathOf(fd);
  const FaultRule* f = fault(Call::CLOSE, path);
  paths_.erase(fd);
  const int error = real_.close(fd);
  return f ? f->error : error;
}

SysResult TestPlatform::read(int fd, std::span<std::uint8_t> buffer) {
  if (const FaultRule* f = fault(Call::READ, pathOf(fd))) {
    if (f->shortCount < 0) return {0, f->error};
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.read(fd, buffer);
}

SysResult TestPlatform::pread(int fd, std::span<std::uint8_t> buffer,
                              std::uint64_t offset) {
  if (const FaultRule* f = fault(Call::PREAD, pathOf(fd))) {
    if (f->shortCount < 0) return {0, f->error};
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.pread(fd, buffer, offset);
}

SysResult TestPlatform::pwrite(int fd, std::span<const std::uint8_t> buffer,
                               std::uint64_t offset) {
  if (const FaultRule* f = fault(Call::PWRITE, pathOf(fd))) {
    if (f->shortCount < 0) return {0, f->error};
    buffer = buffer.first(std::min<std::size_t>(
        buffer.size(), static_cast<std::size_t>(f->shortCount)));
  }
  return real_.pwrite(fd, buffer, offset);
}

int TestPlatform::lock(int fd, LockKind kind) {
  if (const FaultRule* f = fault(Call::LOCK, pathOf(fd))) return f->error;
  return real_.lock(fd, kind);
}

std::optional<FileStatus> TestPlatform::status(int fd) {
  return real_.status(fd);
}

int TestPlatform::pathStatus(const std::string& path, FileStatus& out) {
  return real_.pathStatus(path, out);
}

int TestPlatform::listDirectory(const std::string& dir,
                                std::vector<std::string>& names) {
  if (const FaultRule* f = fault(Call::LIST, dir)) {
    names.clear();
    return f->error;
  }
  return real_.listDirectory(dir, names);
}

void TestPlatform::writeStdout(std::span<const std::uint8_t> bytes) {
  ++stdoutWrites_;
  stdout_.append(bytes.begin(), bytes.end());
}

void TestPlatform::writeStderr(std::span<const std::uint8_t> bytes) {
  stderr_.append(bytes.begin(), bytes.end());
}

bool TestPlatform::isTerminal(int fd) {
  return fd == 0 ? terminalIn : fd == 1 ? terminalOut : false;
}

std::optional<TerminalSize> TestPlatform::terminalSize(int) { return size; }

void TestPlatform::writeControllingTerminal(
    std::span<const std::uint8_t> bytes) {
  if (controllingTerminal) terminal_.append(bytes.begin(), bytes.end());
}

void TestPlatform::writeOnFatalSignal(std::span<const std::uint8_t> bytes) {
  signalBytes_ = std::string(bytes.begin(), bytes.end());
}

SysResult TestPlatform::readKeyRaw() {
  keyWaits_.push_back(stdout_.size());
  if (!terminalIn) return {0, ENOTTY};
  if (keys.empty()) return {0, 0};
  keys.erase(keys.begin());
  return {1, 0};
}

void TestPlatform::exit(int status) { throw TestExit{status}; }

ScopedRun::ScopedRun(TestPlatform& platform)
    : console_(std::make_unique<Console>(platform)) {
  startUp(platform, *console_);
}

ScopedRun::~ScopedRun() {
  std::set_new_handler(nullptr);
  console_.reset();
  runContext() = RunContext{};
}

std::string withLinesMasked(std::string output) {
  static const std::string AT = " at address ";
  const auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  };
  for (std::size_t at = output.find(AT); at != std::string::npos;
       at = output.find(AT, at + 1)) {
    const std::size_t start = at + AT.size();
    if (output.size() < start + 9) break;
    bool wellFormed = output[start + 4] == ':';
    for (std::size_t i = 0; i < 9; ++i) {
      wellFormed = wellFormed && (i == 4 || hex(output[start + i]));
    }
    if (wellFormed) output.replace(start + 5, 4, "LLLL");
  }
  return output;
}

int exitStatusOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const TestExit& e) {
    return e.status;
  }
  return -1;  // the run did not end
}

int outcomeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const TestExit& e) {
    return e.status;
  }
  return 0;
}

}  // namespace badmark::testing
