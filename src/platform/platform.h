#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace badmark {

// What the system answered: the value of a call that succeeded, or the
// errno of one it refused. `value` is meaningful only when `error` is 0,
// unless the call says otherwise.
template <typename T>
struct SysResult {
  T value{};
  int error = 0;

  bool ok() const { return error == 0; }
};

// A call that succeeds or fails and has nothing else to answer.
template <>
struct SysResult<void> {
  int error = 0;

  bool ok() const { return error == 0; }
};

enum class FileKind { REGULAR, DIRECTORY, DEVICE, OTHER };

struct FileStatus {
  FileKind kind = FileKind::OTHER;
  std::uint64_t size = 0;
  // Which file this is (device and inode, or volume and file index), when
  // the system can tell: two names of one file have the same.
  bool identified = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether `a` and `b` are known to be one file.
inline bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.identified && b.identified && a.device == b.device &&
         a.inode == b.inode;
}

inline constexpr std::size_t SIGNAL_BYTES_CAPACITY = 64;
// The longest path the system takes, in bytes, without its terminator.
inline constexpr std::size_t MAX_PATH_BYTES = 4095;

// Which host this is built for. Windows has drive letters of its own,
// takes "\" as its separator and ends a text's lines with CR LF; elsewhere
// a backslash is a byte of a name.
#ifdef _WIN32
inline constexpr bool WINDOWS_HOST = true;
#else
inline constexpr bool WINDOWS_HOST = false;
#endif
inline constexpr bool HOST_HAS_DRIVES = WINDOWS_HOST;
inline constexpr char HOST_SEPARATOR = WINDOWS_HOST ? '\\' : '/';
inline constexpr std::string_view HOST_LINE_END = WINDOWS_HOST ? "\r\n" : "\n";

enum class Access { READ_ONLY, READ_WRITE };
enum class LockKind { SHARED, EXCLUSIVE };

// Text as the bytes the output calls take.
inline std::span<const std::uint8_t> textBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The one seam between the program and the operating system. Each call
// reports what the system said and decides nothing; callers map errno to
// run errors. Interrupted calls are retried here, and transfers of a
// file's bytes (pread, pwrite, append) that a signal or the system cuts
// short are resumed for the rest; nothing else is. The resumption is the
// seam's because only the system call sees a partial count: above it a
// short count means one thing only, the end of the file or a medium that
// takes no more, which the file layer turns into zeros past the end or a
// full disk. The refusal that stops a transfer comes with the count moved
// before it.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens an existing file; never creates one, never blocks on a FIFO when
  // `nonBlocking` is set. A path holding a NUL byte is refused (EINVAL).
  // The value is the descriptor.
  virtual SysResult<int> open(const std::string& path, Access access,
                              bool nonBlocking) = 0;
  virtual SysResult<void> close(int fd) = 0;
  // The count read; 0 at the end of the file.
  virtual SysResult<std::size_t> read(int fd,
                                      std::span<std::uint8_t> buffer) = 0;
  // The whole buffer is transferred unless the file ends (reading) or the
  // system takes no more without refusing (writing), which gives a short
  // count. On a refusal `value` is the count moved before it.
  virtual SysResult<std::size_t> pread(int fd, std::span<std::uint8_t> buffer,
                                       std::uint64_t offset) = 0;
  virtual SysResult<std::size_t> pwrite(int fd,
                                        std::span<const std::uint8_t> buffer,
                                        std::uint64_t offset) = 0;
  // A non-blocking record lock on the whole file, held by the open file
  // description. Refused with EAGAIN or EACCES while another holds one.
  virtual SysResult<void> lock(int fd, LockKind kind) = 0;
  // Releases the lock `lock` took on the whole file.
  virtual SysResult<void> unlock(int fd) = 0;
  virtual SysResult<FileStatus> status(int fd) = 0;
  // Status of a path without opening it.
  virtual SysResult<FileStatus> pathStatus(const std::string& path) = 0;
  // What the symbolic link `path` holds, as stored; EINVAL when `path` is
  // no link (every path, where the system's links are not followed here).
  virtual SysResult<std::string> readLink(const std::string& path) = 0;
  // The entry names of a directory, "." and ".." left out, in the order
  // the system gives them; none when refused.
  virtual SysResult<std::vector<std::string>> listDirectory(
      const std::string& dir) = 0;

  // Standard output, all of `bytes` unless refused.
  virtual SysResult<void> writeStdout(std::span<const std::uint8_t> bytes) = 0;
  // Standard error, all of `bytes` unless refused.
  virtual SysResult<void> writeStderr(std::span<const std::uint8_t> bytes) = 0;
  virtual bool isTerminal(int fd) = 0;
  // The system's own words for an errno that one of these calls reported,
  // for a person to read; never empty.
  virtual std::string describeError(int error) = 0;
  // The size the terminal reports, zeros included.
  virtual SysResult<TerminalSize> terminalSize(int fd) = 0;
  // From now on the fatal signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
  // SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF and SIGXCPU) write
  // `bytes` (at most SIGNAL_BYTES_CAPACITY) to standard output and then end
  // the process as the signal itself would. A signal ignored at the call
  // stays ignored.
  virtual void writeOnFatalSignal(std::span<const std::uint8_t> bytes) = 0;
  // From now on a fatal signal first writes the first `used` bytes of
  // `collected` to standard output, ahead of the writeOnFatalSignal bytes,
  // and ends the process as the signal itself would. Both must outlive the
  // run; `used` is counted after the bytes it covers are stored.
  virtual void writeOnFatalSignalFirst(
      std::span<const std::uint8_t> collected,
      const std::atomic<std::size_t>& used) = 0;
  // A write to a pipe nobody reads fails with EPIPE instead of ending the
  // process.
  virtual void ignoreBrokenPipe() = 0;
  // Opens the null device on each of standard input, output and error that
  // the process was started without. Called before anything else is
  // opened: a base file must never take descriptor 1 and receive the
  // output lines. Writes to an output so filled are still refused with
  // EBADF, as they would have been, so that lost output never passes for
  // written. Refused when a handle cannot be filled; the ones before it
  // stay filled.
  virtual SysResult<void> claimStandardHandles() = 0;
  // Discards what standard input holds unread, waits for one byte from it
  // with its terminal in a raw mode (no echo, no line editing, no signal or
  // flow-control keys), then puts the terminal's modes back and discards the
  // rest of that key's bytes. The value is true for a key, false at the end
  // of input. Returns at once, with the errno, when standard input is not a
  // terminal. A fatal signal while waiting puts the modes back before it
  // ends the process.
  virtual SysResult<bool> readKeyRaw() = 0;

  // Job control and held signals.
  // From now on SIGTSTP, SIGTTIN and SIGTTOU first put the terminal back as
  // a fatal signal does, then stop the process; when it is continued they
  // write `bytes` (at most SIGNAL_BYTES_CAPACITY) to standard output, set a
  // key wait's raw modes again, and mark the continuation for
  // takeContinued. No bytes: nothing is written on continuing. A signal
  // ignored at the call stays ignored.
  virtual void writeOnContinue(std::span<const std::uint8_t> bytes) = 0;
  // True once for each continuation since the last call.
  virtual bool takeContinued() = 0;
  // Holds the fatal signals back until releaseFatalSignals, which lets any
  // that came meanwhile act. Releasing what is not held does nothing.
  virtual void holdFatalSignals() = 0;
  virtual void releaseFatalSignals() = 0;
  // True when the process is in the foreground process group of the
  // terminal on `fd`; false when `fd` is no terminal.
  virtual bool inForeground(int fd) = 0;
  // The run's surroundings and time.
  // The value of the environment variable `name`; nothing when it is unset.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // Whether the terminal that standard output is can show the screen
  // route. On POSIX a terminal whose TERM is unset, empty or "dumb" takes no
  // control sequences; a Windows console is drawn through its own API, with
  // or without a TERM.
  virtual bool showsScreen() = 0;
  // A write past the file-size limit fails with EFBIG instead of ending the
  // process.
  virtual void ignoreFileSizeSignal() = 0;
  // Milliseconds on a clock that only runs forwards, from an arbitrary
  // start.
  virtual std::int64_t monotonicMilliseconds() = 0;
  // Sleeps for `milliseconds` (none when 0 or less), resumed after a signal.
  virtual void sleepMilliseconds(std::int64_t milliseconds) = 0;
  // Makes `dir` the working directory of the process.
  virtual SysResult<void> changeDirectory(const std::string& dir) = 0;
  // The absolute path of the working directory.
  virtual SysResult<std::string> currentDirectory() = 0;
  // The journal and the diagnostics.
  // The time now, in UTC, as "YYYY-MM-DDTHH:MM:SSZ".
  virtual SysResult<std::string> utcTime() = 0;
  // Opens `path` for writing at its end (O_APPEND), and for reading,
  // creating it with mode 0644 when missing; never truncates, never blocks
  // on a FIFO. The descriptor is the caller's.
  virtual SysResult<int> openAppend(const std::string& path) = 0;
  // Appends `bytes`: all of them unless refused, or a short count when the
  // system takes no more without refusing, as pwrite.
  virtual SysResult<std::size_t> append(
      int fd, std::span<const std::uint8_t> bytes) = 0;
  // Cuts the file to `length` bytes; never makes it longer. The new
  // length is on the disk once the file's data is synced.
  virtual SysResult<void> truncate(int fd, std::uint64_t length) = 0;
  // Flushes the file's data to the disk (fdatasync).
  virtual SysResult<void> syncData(int fd) = 0;
  // Starts writing the file's changed pages to the disk without waiting,
  // so that a later syncData finds less to do; a hint that promises
  // nothing and reports nothing.
  virtual void startWriteback(int /*fd*/) {}
  // Flushes the directory `dir` to the disk, so that a file just created
  // in it survives a power loss (fsync of the directory); does nothing
  // where the system keeps its directories so by itself.
  virtual SysResult<void> syncDirectory(const std::string& dir) = 0;
  // Fills `bytes` from the system's source of random bytes.
  virtual SysResult<void> randomBytes(std::span<std::uint8_t> bytes) = 0;
  // The program's arguments after its own name, as bytes in the code page
  // of the names in the board's files; `argv` is what main was handed.
  virtual std::vector<std::string> arguments(int argc, char** argv) = 0;

  [[noreturn]] virtual void exit(int status) = 0;
};

// The implementation for the system the program is built for, shared by
// the whole run.
Platform& systemPlatform();

}  // namespace badmark
