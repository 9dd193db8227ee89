#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/platform.h"

namespace badmark {
namespace {

static_assert(MAX_PATH_BYTES + 1 == PATH_MAX);

bool holdsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

FileStatus fromStat(const struct stat& st) {
  FileStatus out;
  if (S_ISREG(st.st_mode)) {
    out.kind = FileKind::REGULAR;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = FileKind::DIRECTORY;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
             S_ISFIFO(st.st_mode)) {
    out.kind = FileKind::DEVICE;
  } else {
    out.kind = FileKind::OTHER;
  }
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.identified = true;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return out;
}

std::int64_t nowMilliseconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr std::int64_t NO_DEADLINE = -1;

// 0, or the errno of the refusal that stopped the write. An output
// inherited non-blocking (from some supervisors) is waited for when full,
// as a blocking one would be, instead of losing the bytes. With a
// deadline on the monotonic clock the write gives up at it (ETIMEDOUT);
// something must then interrupt a write the system holds up (see
// onWriteTimer). Async-signal-safe. A write that takes nothing and
// reports nothing would be retried for ever; it counts as EIO.
int writeAll(int fd, const std::uint8_t* bytes, std::size_t size,
             std::int64_t deadline = NO_DEADLINE) {
  std::size_t done = 0;
  while (done < size) {
    int wait = -1;
    if (deadline != NO_DEADLINE) {
      const std::int64_t left = deadline - nowMilliseconds();
      if (left <= 0) return ETIMEDOUT;
      wait = static_cast<int>(left);
    }
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd writable {
        fd, POLLOUT, 0
      };
      // Interrupted or not, the write is tried again; a reader that left
      // shows as POLLERR and then as EPIPE.
      ::poll(&writable, 1, wait);
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Filled while the signals that read them are blocked, so the handlers
// read them without a lock.
std::uint8_t signalBytes[SIGNAL_BYTES_CAPACITY];
std::size_t signalByteCount = 0;
// The run's collected standard output, written first.
const std::uint8_t* collectedBytes = nullptr;
const std::atomic<std::size_t>* collectedCount = nullptr;
std::uint8_t continueBytes[SIGNAL_BYTES_CAPACITY];
std::size_t continueByteCount = 0;
// The terminal modes to put back while a key is awaited in raw mode, and
// the raw ones to set again after a stop. Set before `rawModeActive` turns
// true, and left alone while it is.
struct termios savedModes {};
struct termios rawModes {};
std::atomic<bool> rawModeActive{false};
std::atomic<bool> continued{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the signal handlers use the flags");
bool fatalHandlersInstalled = false;
bool stopHandlersInstalled = false;
// The mask before holdFatalSignals, while they are held.
sigset_t maskBeforeHold;
bool fatalSignalsHeld = false;

// Those whose default action ends the process. SIGPIPE is ignored for the
// whole run and is not among them.
constexpr int FATAL_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

sigset_t fatalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : FATAL_SIGNALS) sigaddset(&set, signal);
  return set;
}

// What a stop or an end of the process must leave: the modes a key wait
// changed, then the bytes that put the screen back.
void putTerminalBack(std::int64_t deadline = NO_DEADLINE) {
  if (rawModeActive.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  writeAll(STDOUT_FILENO, signalBytes, signalByteCount, deadline);
}

// A fatal signal ends the process within a second whatever standard
// output does: its writes give up after this long, and a write the system
// holds up (a pipe nobody reads, a terminal stopped with Ctrl-S) is
// interrupted every tick meanwhile, so that the deadline is looked at.
constexpr std::int64_t SIGNAL_WRITES_MILLISECONDS = 500;
constexpr long WRITE_TICK_NANOSECONDS = 50'000'000;
timer_t writeTimer;
bool writeTimerMade = false;
int writeTimerSignal = 0;

// Installed without SA_RESTART: the interrupted write returns.
extern "C" void onWriteTimer(int /*signal*/) {}

void makeWriteTimer() {
  writeTimerSignal = SIGRTMIN;
  struct sigaction action {};
  action.sa_handler = onWriteTimer;
  sigemptyset(&action.sa_mask);
  if (::sigaction(writeTimerSignal, &action, nullptr) != 0) return;
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = writeTimerSignal;
  writeTimerMade = ::timer_create(CLOCK_MONOTONIC, &event, &writeTimer) == 0;
}

// Async-signal-safe, as the handlers need.
void setWriteTimer(long tick) {
  if (!writeTimerMade) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, writeTimerSignal);
  ::sigprocmask(tick > 0 ? SIG_UNBLOCK : SIG_BLOCK, &only, nullptr);
  struct itimerspec ticks {};
  ticks.it_value.tv_nsec = tick;
  ticks.it_interval.tv_nsec = tick;
  ::timer_settime(writeTimer, 0, &ticks, nullptr);
}

extern "C" void onFatalSignal(int signal) {
  // Only async-signal-safe calls: tcsetattr, write, poll, clock_gettime,
  // timer_settime, sigprocmask, sigaction, raise. The signal is blocked
  // until the handler returns, so the raised one then ends the process
  // with the default action.
  setWriteTimer(WRITE_TICK_NANOSECONDS);
  const std::int64_t deadline = nowMilliseconds() + SIGNAL_WRITES_MILLISECONDS;
  if (collectedCount != nullptr) {
    writeAll(STDOUT_FILENO, collectedBytes, collectedCount->load(), deadline);
  }
  putTerminalBack(deadline);
  setWriteTimer(0);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

extern "C" void onStopSignal(int signal) {
  // Async-signal-safe calls only, as above, and sigprocmask. SIGTTOU is
  // blocked in here, so the terminal takes the restore even from a
  // background process.
  const int savedErrno = errno;
  putTerminalBack();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction ours {};
  ::sigaction(signal, &fallback, &ours);
  ::raise(signal);  // pending while blocked in here
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // The process stops as the signal is let through, and goes on from here
  // when continued.
  ::sigprocmask(SIG_UNBLOCK, &only, &before);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signal, &ours, nullptr);
  if (rawModeActive.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
  writeAll(STDOUT_FILENO, continueBytes, continueByteCount);
  continued.store(true);
  errno = savedErrno;
}

// Installs `handler` for each of `signals` not ignored now, with every
// signal of ours blocked while one of them is handled: one restore at a
// time.
template <std::size_t N>
void installHandlers(const int (&signals)[N], void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = fatalSet();
  for (int signal : STOP_SIGNALS) sigaddset(&action.sa_mask, signal);
  for (int signal : signals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void installFatalHandlers() {
  if (fatalHandlersInstalled) return;
  fatalHandlersInstalled = true;
  makeWriteTimer();
  installHandlers(FATAL_SIGNALS, onFatalSignal);
}

void installStopHandlers() {
  if (stopHandlersInstalled) return;
  stopHandlersInstalled = true;
  installHandlers(STOP_SIGNALS, onStopSignal);
}

// Runs `fill` with every signal of ours blocked, so that no handler sees
// what it changes half done.
template <typename Fill>
void withHandlersBlocked(Fill fill) {
  sigset_t ours = fatalSet(), previous;
  for (int signal : STOP_SIGNALS) sigaddset(&ours, signal);
  ::sigprocmask(SIG_BLOCK, &ours, &previous);
  fill();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Retried on EINTR: draining the output before a flush can be interrupted.
int setModes(const struct termios& modes) {
  while (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &modes) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

SysResult<std::size_t> fromCount(ssize_t n) {
  if (n < 0) return {.error = errno};
  return {.value = static_cast<std::size_t>(n)};
}

// A transfer of `size` bytes made whole (see Platform): `step(done)` moves
// some of the rest, after the `done` bytes already moved, and returns what
// the system call did.
template <typename Step>
SysResult<std::size_t> resumed(std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, errno};
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {.value = done};
}

// Opens `path` with `flags`, retrying an interrupted open.
SysResult<int> openRetried(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {.error = errno};
  return {.value = fd};
}

class PosixPlatform final : public Platform {
 public:
  SysResult<int> open(const std::string& path, Access access,
                      bool nonBlocking) override {
    if (holdsNul(path)) return {.error = EINVAL};
    int flags = O_CLOEXEC | O_NOCTTY |
                (access == Access::READ_ONLY ? O_RDONLY : O_RDWR);
    if (nonBlocking) flags |= O_NONBLOCK;
    return openRetried(path.c_str(), flags);
  }

  SysResult<void> close(int fd) override {
    // Linux releases the descriptor even when close reports EINTR, so a
    // retry could close a descriptor opened meanwhile.
    if (::close(fd) != 0 && errno != EINTR) return {.error = errno};
    return {};
  }

  SysResult<std::size_t> read(int fd, std::span<std::uint8_t> buffer) override {
    ssize_t n;
    do {
      n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    return fromCount(n);
  }

  SysResult<std::size_t> pread(int fd, std::span<std::uint8_t> buffer,
                               std::uint64_t offset) override {
    return resumed(buffer.size(), [&](std::size_t done) {
      return ::pread(fd, buffer.data() + done, buffer.size() - done,
                     static_cast<off_t>(offset + done));
    });
  }

  SysResult<std::size_t> pwrite(int fd, std::span<const std::uint8_t> buffer,
                                std::uint64_t offset) override {
    return resumed(buffer.size(), [&](std::size_t done) {
      return ::pwrite(fd, buffer.data() + done, buffer.size() - done,
                      static_cast<off_t>(offset + done));
    });
  }

  SysResult<void> lock(int fd, LockKind kind) override {
    struct flock fl {};
    fl.l_type = kind == LockKind::SHARED ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however far it grows
    // Open-file-description locks survive the closing of any other
    // descriptor of the same file; classic record locks do not.
    int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &fl);
    if (rc != 0) return {.error = errno};
    return {};
  }

  SysResult<void> unlock(int fd) override {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd, F_SETLK, &fl);
    if (rc != 0) return {.error = errno};
    return {};
  }

  SysResult<FileStatus> status(int fd) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {.error = errno};
    return {.value = fromStat(st)};
  }

  SysResult<FileStatus> pathStatus(const std::string& path) override {
    if (holdsNul(path)) return {.error = EINVAL};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {.error = errno};
    return {.value = fromStat(st)};
  }

  SysResult<std::string> readLink(const std::string& path) override {
    if (holdsNul(path)) return {.error = EINVAL};
    std::string target(256, '\0');
    for (;;) {
      const ssize_t got =
          ::readlink(path.c_str(), target.data(), target.size());
      if (got < 0) return {.error = errno};
      if (static_cast<std::size_t>(got) < target.size()) {
        target.resize(static_cast<std::size_t>(got));
        return {.value = target};
      }
      target.resize(target.size() * 2);
    }
  }

  SysResult<std::vector<std::string>> listDirectory(
      const std::string& dir) override {
    if (holdsNul(dir)) return {.error = EINVAL};
    const SysResult<int> opened =
        openRetried(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened.ok()) return {.error = opened.error};
    DIR* stream = ::fdopendir(opened.value);
    if (stream == nullptr) {
      const int error = errno;
      ::close(opened.value);
      return {.error = error};
    }
    SysResult<std::vector<std::string>> listed;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        listed.error = errno;
        break;
      }
      const std::string name = entry->d_name;
      if (name != "." && name != "..") listed.value.push_back(name);
    }
    ::closedir(stream);
    if (!listed.ok()) listed.value.clear();
    return listed;
  }

  SysResult<void> writeStdout(std::span<const std::uint8_t> bytes) override {
    if (startedClosed_[STDOUT_FILENO]) return {.error = EBADF};
    return {.error = writeAll(STDOUT_FILENO, bytes.data(), bytes.size())};
  }

  SysResult<void> writeStderr(std::span<const std::uint8_t> bytes) override {
    if (startedClosed_[STDERR_FILENO]) return {.error = EBADF};
    return {.error = writeAll(STDERR_FILENO, bytes.data(), bytes.size())};
  }

  bool isTerminal(int fd) override { return ::isatty(fd) == 1; }

  std::string describeError(int error) override {
    const char* text = std::strerror(error);
    return text != nullptr && *text != '\0' ? text
                                            : "error " + std::to_string(error);
  }

  SysResult<TerminalSize> terminalSize(int fd) override {
    struct winsize ws {};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {.error = errno};
    return {.value = TerminalSize{ws.ws_col, ws.ws_row}};
  }

  void writeOnFatalSignal(std::span<const std::uint8_t> bytes) override {
    withHandlersBlocked([&] {
      signalByteCount = std::min(bytes.size(), SIGNAL_BYTES_CAPACITY);
      if (signalByteCount > 0) {
        std::memcpy(signalBytes, bytes.data(), signalByteCount);
      }
      installFatalHandlers();
    });
  }

  void writeOnFatalSignalFirst(std::span<const std::uint8_t> collected,
                               const std::atomic<std::size_t>& used) override {
    withHandlersBlocked([&] {
      collectedBytes = collected.data();
      collectedCount = &used;
      installFatalHandlers();
    });
  }

  void ignoreBrokenPipe() override { ::signal(SIGPIPE, SIG_IGN); }

  SysResult<void> claimStandardHandles() override {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      // The lowest free descriptor is `fd` itself, since those below it
      // are open by now.
      const SysResult<int> opened = openRetried("/dev/null", O_RDWR | O_NOCTTY);
      if (!opened.ok()) return {.error = opened.error};
      if (opened.value != fd) {
        ::close(opened.value);
        return {.error = EBADF};  // `fd` is still closed
      }
      startedClosed_[fd] = true;
    }
    return {};
  }

  SysResult<bool> readKeyRaw() override {
    struct termios modes {};
    if (::tcgetattr(STDIN_FILENO, &modes) != 0) return {.error = errno};
    withHandlersBlocked([] {
      installFatalHandlers();
      installStopHandlers();
    });
    struct termios raw = modes;
    // Every key arrives as typed: Ctrl-C, Ctrl-S and Ctrl-V included.
    raw.c_lflag &=
        ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IXON | BRKINT | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    savedModes = modes;
    rawModes = raw;
    rawModeActive.store(true);
    // The flush drops the keys typed before the prompt.
    if (const int error = setModes(raw)) {
      setModes(modes);
      rawModeActive.store(false);
      return {.error = error};
    }
    std::uint8_t key = 0;
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, &key, 1);
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : 0;
    // This flush drops the rest of a key that sends several bytes, such as
    // an arrow key, so that none of it reaches the shell.
    setModes(modes);
    rawModeActive.store(false);
    return {n == 1, error};
  }

  void writeOnContinue(std::span<const std::uint8_t> bytes) override {
    withHandlersBlocked([&] {
      continueByteCount = std::min(bytes.size(), SIGNAL_BYTES_CAPACITY);
      if (continueByteCount > 0) {
        std::memcpy(continueBytes, bytes.data(), continueByteCount);
      }
      installStopHandlers();
    });
  }

  bool takeContinued() override { return continued.exchange(false); }

  void holdFatalSignals() override {
    if (fatalSignalsHeld) return;
    const sigset_t fatal = fatalSet();
    ::sigprocmask(SIG_BLOCK, &fatal, &maskBeforeHold);
    fatalSignalsHeld = true;
  }

  void releaseFatalSignals() override {
    if (!fatalSignalsHeld) return;
    fatalSignalsHeld = false;
    // A signal that came while held acts here, before this returns.
    ::sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
  }

  bool inForeground(int fd) override {
    const pid_t group = ::tcgetpgrp(fd);
    return group != -1 && group == ::getpgrp();
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool showsScreen() override {
    const std::optional<std::string> term = environment("TERM");
    return term && !term->empty() && *term != "dumb";
  }

  void ignoreFileSizeSignal() override { ::signal(SIGXFSZ, SIG_IGN); }

  std::int64_t monotonicMilliseconds() override { return nowMilliseconds(); }

  void sleepMilliseconds(std::int64_t milliseconds) override {
    if (milliseconds <= 0) return;
    struct timespec left {};
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  SysResult<void> changeDirectory(const std::string& dir) override {
    if (holdsNul(dir)) return {.error = EINVAL};
    if (::chdir(dir.c_str()) != 0) return {.error = errno};
    return {};
  }

  // The journal and the diagnostics.
  SysResult<std::string> currentDirectory() override {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return {.error = errno};
      buffer.resize(buffer.size() * 2);
    }
    return {.value = buffer.data()};
  }

  SysResult<std::string> utcTime() override {
    const std::time_t now = std::time(nullptr);
    struct tm parts {};
    if (now == static_cast<std::time_t>(-1) ||
        ::gmtime_r(&now, &parts) == nullptr) {
      return {.error = EOVERFLOW};
    }
    char text[32];
    const std::size_t n =
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (n == 0) return {.error = EOVERFLOW};
    return {.value = std::string(text, n)};
  }

  SysResult<int> openAppend(const std::string& path) override {
    if (holdsNul(path)) return {.error = EINVAL};
    return openRetried(
        path.c_str(),
        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  }

  SysResult<std::size_t> append(int fd,
                                std::span<const std::uint8_t> bytes) override {
    return resumed(bytes.size(), [&](std::size_t done) {
      return ::write(fd, bytes.data() + done, bytes.size() - done);
    });
  }

  SysResult<void> truncate(int fd, std::uint64_t length) override {
    if (length >
        static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return {.error = EINVAL};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {.error = errno};
    if (static_cast<std::uint64_t>(st.st_size) < length)
      return {.error = EINVAL};
    int r;
    do {
      r = ::ftruncate(fd, static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r != 0) return {.error = errno};
    return {};
  }

  SysResult<void> syncData(int fd) override {
    int r;
    do {
      r = ::fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return {.error = errno};
    return {};
  }

  void startWriteback(int fd) override {
#ifdef __linux__
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
  }

  SysResult<void> syncDirectory(const std::string& dir) override {
    if (holdsNul(dir)) return {.error = EINVAL};
    const SysResult<int> opened =
        openRetried(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (!opened.ok()) return {.error = opened.error};
    int r;
    do {
      r = ::fsync(opened.value);
    } while (r != 0 && errno == EINTR);
    const int error = r != 0 ? errno : 0;
    ::close(opened.value);
    return {.error = error};
  }

  SysResult<void> randomBytes(std::span<std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::getrandom(bytes.data() + done, bytes.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return {.error = errno};
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  // The bytes as the caller passed them: the system converts nothing.
  std::vector<std::string> arguments(int argc, char** argv) override {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                    : std::vector<std::string>{};
  }

  [[noreturn]] void exit(int status) override { ::_exit(status); }

 private:
  // The standard descriptors that only hold the null device.
  bool startedClosed_[3] = {false, false, false};
};

}  // namespace

Platform& systemPlatform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace badmark
