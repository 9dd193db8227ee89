// The Windows implementation of the seam. Callers see what they see on
// POSIX: small integer descriptors, errno values and the same bytes on
// standard output; no Windows name or error code leaves src/platform.
#include <windows.h>
// After windows.h, which shellapi.h needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/errno_codes.h"
#include "platform/platform.h"
#include "platform/windows_errors.h"
#include "platform/windows_screen.h"

namespace badmark {

// The errno a POSIX system gives for what Windows reported, so that the
// program's one errno table serves both. Sharing and lock refusals are
// EAGAIN, which the table makes 70 at every step, as a lock held by
// another process is on POSIX.
int errnoFromWindowsError(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
      return EAGAIN;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_READY:
      return ENOMEDIUM;
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return EMEDIUMTYPE;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_DEVICE:
      return ENODEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      // CRC, seek, sector and the other device faults among them.
      return EIO;
  }
}

namespace {

constexpr int STDIN_FD = 0;
constexpr int STDOUT_FD = 1;
constexpr int STDERR_FD = 2;
constexpr int FIRST_FILE_FD = 3;

bool holdsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

int errnoFrom(DWORD code) { return errnoFromWindowsError(code); }

int lastErrno() { return errnoFrom(::GetLastError()); }

// The bytes of a list line, in the console's code page, as Windows names.
std::wstring widen(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int count =
      ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(count, 0)), L'\0');
  if (count > 0) {
    ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, out.data(), count);
  }
  return out;
}

std::string narrow(const wchar_t* text) {
  const int count = ::WideCharToMultiByte(CP_OEMCP, 0, text, -1, nullptr, 0,
                                          nullptr, nullptr);
  if (count <= 1) return {};
  std::string out(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, text, -1, out.data(), count, nullptr,
                        nullptr);
  out.pop_back();  // the terminator
  return out;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Windows says "path not found" both for a missing directory and for a
// file standing where a directory should; POSIX tells them apart.
int missingPathErrno(const std::string& path) {
  std::string prefix = path;
  while (!prefix.empty()) {
    std::size_t cut = prefix.size();
    while (cut > 0 && !isSeparator(prefix[cut - 1])) --cut;
    while (cut > 0 && isSeparator(prefix[cut - 1])) --cut;
    if (cut == 0) break;
    prefix.resize(cut);
    const DWORD attributes = ::GetFileAttributesW(widen(prefix).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENOENT : ENOTDIR;
  }
  return ENOENT;
}

// The errno of a refused open or status of `path`.
int pathErrno(const std::string& path) {
  const DWORD code = ::GetLastError();
  if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) {
    return missingPathErrno(path);
  }
  // A name Windows cannot hold (an empty one, one with a control
  // character, among others) names no file, as POSIX would find none.
  if (code == ERROR_INVALID_NAME) return ENOENT;
  if (code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return EISDIR;
    }
  }
  return errnoFrom(code);
}

SysResult<FileStatus> statusOf(HANDLE handle) {
  FileStatus out;
  ::SetLastError(ERROR_SUCCESS);
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(handle, &info)) {
        return {.error = lastErrno()};
      }
      out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? FileKind::DIRECTORY
                     : FileKind::REGULAR;
      out.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
      out.identified = true;
      out.device = info.dwVolumeSerialNumber;
      out.inode =
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      return {.value = out};
    }
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE:
      out.kind = FileKind::DEVICE;
      return {.value = out};
    default:
      if (::GetLastError() != ERROR_SUCCESS) return {.error = lastErrno()};
      return {.value = out};
  }
}

// Descriptors: 0 to 2 are the standard handles, the rest index the files
// this seam opened. Only the main thread opens and closes files.
std::vector<HANDLE> openHandles;

HANDLE handleOf(int fd) {
  switch (fd) {
    case STDIN_FD:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case STDOUT_FD:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case STDERR_FD:
      return ::GetStdHandle(STD_ERROR_HANDLE);
    default:
      break;
  }
  const auto index = static_cast<std::size_t>(fd - FIRST_FILE_FD);
  if (fd < FIRST_FILE_FD || index >= openHandles.size()) {
    return INVALID_HANDLE_VALUE;
  }
  return openHandles[index];
}

// The lowest free descriptor, as POSIX hands them out.
int adopt(HANDLE handle) {
  auto free =
      std::find(openHandles.begin(), openHandles.end(), INVALID_HANDLE_VALUE);
  if (free == openHandles.end()) {
    openHandles.push_back(handle);
    free = openHandles.end() - 1;
  } else {
    *free = handle;
  }
  return FIRST_FILE_FD + static_cast<int>(free - openHandles.begin());
}

// The most one ReadFile or WriteFile is asked to move of `left` bytes.
DWORD chunk(std::size_t left) {
  return static_cast<DWORD>(std::min<std::size_t>(left, std::size_t{1} << 30));
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// The bytes written, at `offset` when given, else where the handle stands,
// resumed as Platform says. A write that takes nothing ends it short.
SysResult<std::size_t> writeSome(HANDLE handle, const std::uint8_t* bytes,
                                 std::size_t size,
                                 const std::uint64_t* offset) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED where = at(offset != nullptr ? *offset + done : 0);
    DWORD put = 0;
    if (!::WriteFile(handle, bytes + done, chunk(size - done), &put,
                     offset != nullptr ? &where : nullptr)) {
      return {done, lastErrno()};
    }
    if (put == 0) break;
    done += put;
  }
  return {.value = done};
}

// 0, or the errno of the refusal that stopped the write.
int writeAll(HANDLE handle, const std::uint8_t* bytes, std::size_t size) {
  const SysResult<std::size_t> written =
      writeSome(handle, bytes, size, nullptr);
  if (written.error != 0) return written.error;
  return written.value < size ? EIO : 0;
}

// The console as the run found it, put back at every end. The screen
// route changes the output's mode (line wrapping) and the raw key read the
// input's.
struct ConsoleState {
  std::mutex lock;
  // Standard output's handle as last asked about, and whether it is a
  // console: the redirected route writes a byte a call, and need not ask
  // again for each.
  HANDLE probed = INVALID_HANDLE_VALUE;
  bool probedIsConsole = false;
  DWORD probedMode = 0;
  bool outputChanged = false;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD outputMode = 0;
  std::unique_ptr<ScreenWriter> screen;
  bool inputChanged = false;
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
};
ConsoleState console;

void restoreConsole() {
  std::lock_guard<std::mutex> hold(console.lock);
  if (console.inputChanged) {
    ::SetConsoleMode(console.input, console.inputMode);
    console.inputChanged = false;
  }
  if (console.outputChanged) {
    ::SetConsoleMode(console.output, console.outputMode);
    console.outputChanged = false;
  }
}

// 0, or the errno of the refusal: `bytes` on standard output, drawn on the
// console when it is one.
int writeStandardOutput(const std::uint8_t* bytes, std::size_t size) {
  const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::unique_lock<std::mutex> hold(console.lock);
  if (handle != console.probed) {
    console.probed = handle;
    console.probedIsConsole =
        ::GetConsoleMode(handle, &console.probedMode) != 0;
  }
  if (!console.probedIsConsole) {
    hold.unlock();
    return writeAll(handle, bytes, size);
  }
  if (!console.screen) {
    console.output = handle;
    console.outputMode = console.probedMode;
    console.screen = std::make_unique<ScreenWriter>(handle);
  }
  console.outputChanged = true;
  return console.screen->write(bytes, size);
}

// The handler runs on a thread of its own: the lock keeps it from ever
// writing half of a fill.
std::mutex signalBytesLock;
std::string signalBytes;
// Held by the main thread for each write of standard output and taken for
// good by the handler: collected bytes the main thread is writing are
// never written a second time, nor cut off halfway by the process's end.
std::mutex stdoutWriteLock;
// The run's collected standard output, written first.
const std::uint8_t* collectedBytes = nullptr;
const std::atomic<std::size_t>* collectedCount = nullptr;
std::atomic<bool> ctrlHandlerInstalled{false};

// Set while readKeyRaw waits for a key.
std::atomic<bool> keyAwaited{false};

// Locked by the main thread from holdFatalSignals to releaseFatalSignals.
// A control event meanwhile waits for it on the handler's thread, so that
// it acts after the held writes, as a blocked signal does on POSIX.
std::mutex fatalHold;
bool fatalHeld = false;  // the main thread's alone
std::atomic<bool> fatalPending{false};

// Once the held writes are done, an event's own writes have this long: a
// write the system holds up (a pipe nobody reads) must not keep the
// process from ending.
constexpr DWORD EVENT_WRITES_MILLISECONDS = 500;

DWORD WINAPI endAfterEventWrites(LPVOID /*unused*/) {
  ::Sleep(EVENT_WRITES_MILLISECONDS);
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) &&
      keyAwaited.load()) {
    // A console that signals Ctrl-C even with processed input off (Wine's
    // does): the key is handed to the waiting read, as on POSIX, where
    // Ctrl-C is a key like any other at the prompt.
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = 'C';
    key.Event.KeyEvent.uChar.UnicodeChar = 0x03;
    key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), &key, 1, &written);
    return TRUE;
  }
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      fatalPending.store(true);
      // Never unlocked: the process ends on this thread.
      fatalHold.lock();
      if (const HANDLE watch = ::CreateThread(nullptr, 0, endAfterEventWrites,
                                              nullptr, 0, nullptr)) {
        ::CloseHandle(watch);
      }
      stdoutWriteLock.lock();
      std::string bytes;
      {
        std::lock_guard<std::mutex> hold(signalBytesLock);
        if (collectedCount != nullptr) {
          bytes.assign(reinterpret_cast<const char*>(collectedBytes),
                       collectedCount->load());
        }
        bytes += signalBytes;
      }
      writeStandardOutput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size());
      restoreConsole();
      // Ended here with the status Windows' own handler gives, as Wine's
      // would not: a run cut short must never end as a success.
      ::ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    default:
      return FALSE;
  }
}

void installCtrlHandler() {
  if (ctrlHandlerInstalled.exchange(true)) return;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  std::atexit(restoreConsole);
}

// A standard handle that is missing or closed.
bool isMissing(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
  DWORD flags = 0;
  return !::GetHandleInformation(handle, &flags);
}

constexpr DWORD STD_HANDLE_IDS[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                    STD_ERROR_HANDLE};

bool isModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU ||
         key == VK_CAPITAL || key == VK_NUMLOCK || key == VK_SCROLL ||
         key == VK_LWIN || key == VK_RWIN;
}

class WindowsPlatform final : public Platform {
 public:
  SysResult<int> open(const std::string& path, Access access,
                      bool /*nonBlocking: opens never block here*/) override {
    if (holdsNul(path)) return {.error = EINVAL};
    const bool readOnly = access == Access::READ_ONLY;
    // A run denies others writing; a reader denies nobody anything.
    const DWORD share =
        readOnly ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                 : FILE_SHARE_READ;
    const HANDLE handle = ::CreateFileW(
        widen(path).c_str(),
        readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, share, nullptr,
        OPEN_EXISTING,
        // Directories open for reading, as on POSIX, so their kind shows.
        FILE_ATTRIBUTE_NORMAL | (readOnly ? FILE_FLAG_BACKUP_SEMANTICS : 0),
        nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {.error = pathErrno(path)};
    return {.value = adopt(handle)};
  }

  SysResult<void> close(int fd) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    const bool closed = ::CloseHandle(handle) != 0;
    const int error = closed ? 0 : lastErrno();
    if (fd >= FIRST_FILE_FD) {
      openHandles[static_cast<std::size_t>(fd - FIRST_FILE_FD)] =
          INVALID_HANDLE_VALUE;
    }
    return {.error = error};
  }

  SysResult<std::size_t> read(int fd, std::span<std::uint8_t> buffer) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data(), chunk(buffer.size()), &got,
                    nullptr)) {
      const DWORD code = ::GetLastError();
      // The writer of a pipe is gone: the end of the input.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {};
      return {.error = errnoFrom(code)};
    }
    return {.value = got};
  }

  // One call per record in practice, resumed as Platform says.
  SysResult<std::size_t> pread(int fd, std::span<std::uint8_t> buffer,
                               std::uint64_t offset) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    std::size_t done = 0;
    while (done < buffer.size()) {
      OVERLAPPED where = at(offset + done);
      DWORD got = 0;
      if (!::ReadFile(handle, buffer.data() + done, chunk(buffer.size() - done),
                      &got, &where)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        return {done, errnoFrom(code)};
      }
      if (got == 0) break;
      done += got;
    }
    return {.value = done};
  }

  SysResult<std::size_t> pwrite(int fd, std::span<const std::uint8_t> buffer,
                                std::uint64_t offset) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    return writeSome(handle, buffer.data(), buffer.size(), &offset);
  }

  SysResult<void> lock(int fd, LockKind kind) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    OVERLAPPED from = at(0);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY;
    if (kind == LockKind::EXCLUSIVE) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    // Every offset, so that the lock covers the file however far it grows.
    if (!::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &from)) {
      const DWORD code = ::GetLastError();
      // A handle that cannot be locked at all (a device) is no conflict.
      if (code == ERROR_INVALID_FUNCTION) return {.error = ENOLCK};
      return {.error = errnoFrom(code)};
    }
    return {};
  }

  SysResult<void> unlock(int fd) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    OVERLAPPED from = at(0);
    if (!::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from)) {
      return {.error = lastErrno()};
    }
    return {};
  }

  SysResult<FileStatus> status(int fd) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    return statusOf(handle);
  }

  SysResult<FileStatus> pathStatus(const std::string& path) override {
    if (holdsNul(path)) return {.error = EINVAL};
    // Opened for no access at all: no sharing mode or lock can refuse it,
    // and devices and directories answer like files.
    const HANDLE handle = ::CreateFileW(
        widen(path).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {.error = pathErrno(path)};
    const SysResult<FileStatus> out = statusOf(handle);
    ::CloseHandle(handle);
    return out;
  }

  // Links are not read here: each name counts as itself.
  SysResult<std::string> readLink(const std::string& /*path*/) override {
    return {.error = EINVAL};
  }

  SysResult<std::vector<std::string>> listDirectory(
      const std::string& dir) override {
    if (holdsNul(dir)) return {.error = EINVAL};
    std::string pattern = dir;
    if (!pattern.empty() && !isSeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(widen(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // Which refusal Windows gives for a file listed as a folder varies;
      // the folder itself tells.
      const DWORD attributes = ::GetFileAttributesW(widen(dir).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES)
        return {.error = pathErrno(dir)};
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {.error = ENOTDIR};
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
        return {};  // a folder without entries
      }
      return {.error = errnoFrom(code)};
    }
    SysResult<std::vector<std::string>> listed;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") {
        listed.value.push_back(narrow(entry.cFileName));
      }
    } while (::FindNextFileW(search, &entry));
    const DWORD code = ::GetLastError();
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
      listed.value.clear();
      listed.error = errnoFrom(code);
    }
    return listed;
  }

  SysResult<void> writeStdout(std::span<const std::uint8_t> bytes) override {
    if (startedClosed_[STDOUT_FD]) return {.error = EBADF};
    std::lock_guard<std::mutex> writing(stdoutWriteLock);
    return {.error = writeStandardOutput(bytes.data(), bytes.size())};
  }

  SysResult<void> writeStderr(std::span<const std::uint8_t> bytes) override {
    if (startedClosed_[STDERR_FD]) return {.error = EBADF};
    return {.error = writeAll(handleOf(STDERR_FD), bytes.data(), bytes.size())};
  }

  bool isTerminal(int fd) override {
    DWORD mode = 0;
    return fd >= STDIN_FD && fd <= STDERR_FD &&
           ::GetConsoleMode(handleOf(fd), &mode) != 0;
  }

  std::string describeError(int error) override {
    switch (error) {
      case ENOMEDIUM:
        return "No medium found";
      case EMEDIUMTYPE:
        return "Wrong medium type";
      case EDQUOT:
        return "Disk quota exceeded";
      default:
        break;
    }
    const char* text = std::strerror(error);
    return text != nullptr && *text != '\0' ? text
                                            : "error " + std::to_string(error);
  }

  SysResult<TerminalSize> terminalSize(int fd) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(handleOf(fd), &info)) {
      return {.error = ENOTTY};
    }
    return {.value =
                TerminalSize{info.srWindow.Right - info.srWindow.Left + 1,
                             info.srWindow.Bottom - info.srWindow.Top + 1}};
  }

  void writeOnFatalSignal(std::span<const std::uint8_t> bytes) override {
    {
      std::lock_guard<std::mutex> hold(signalBytesLock);
      signalBytes.assign(reinterpret_cast<const char*>(bytes.data()),
                         std::min(bytes.size(), SIGNAL_BYTES_CAPACITY));
    }
    installCtrlHandler();
  }

  void writeOnFatalSignalFirst(std::span<const std::uint8_t> collected,
                               const std::atomic<std::size_t>& used) override {
    {
      std::lock_guard<std::mutex> hold(signalBytesLock);
      collectedBytes = collected.data();
      collectedCount = &used;
    }
    installCtrlHandler();
  }

  // A write to a pipe nobody reads already fails (ERROR_NO_DATA, EPIPE).
  void ignoreBrokenPipe() override {}

  SysResult<void> claimStandardHandles() override {
    for (int fd = STDIN_FD; fd <= STDERR_FD; ++fd) {
      const DWORD id = STD_HANDLE_IDS[fd];
      if (!isMissing(::GetStdHandle(id))) continue;
      const HANDLE null =
          ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (null == INVALID_HANDLE_VALUE) return {.error = lastErrno()};
      if (!::SetStdHandle(id, null)) {
        ::CloseHandle(null);
        return {.error = EBADF};
      }
      startedClosed_[fd] = true;
    }
    // Output goes out through WriteFile, byte for byte; the C library's
    // streams are kept from adding carriage returns should anything use
    // them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return {};
  }

  SysResult<bool> readKeyRaw() override {
    const HANDLE input = handleOf(STDIN_FD);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) return {.error = ENOTTY};
    installCtrlHandler();
    {
      std::lock_guard<std::mutex> hold(console.lock);
      console.input = input;
      console.inputMode = mode;
      console.inputChanged = true;
    }
    // No line editing, no echo, and Ctrl-C arrives as a key.
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT |
                                                       ENABLE_ECHO_INPUT |
                                                       ENABLE_PROCESSED_INPUT));
    // The keys typed before the prompt are dropped.
    ::FlushConsoleInputBuffer(input);
    keyAwaited.store(true);
    int error = 0;
    for (;;) {
      INPUT_RECORD record{};
      DWORD count = 0;
      if (!::ReadConsoleInputW(input, &record, 1, &count)) {
        error = lastErrno();
        break;
      }
      if (count == 1 && record.EventType == KEY_EVENT &&
          record.Event.KeyEvent.bKeyDown &&
          !isModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }
    keyAwaited.store(false);
    // The rest of the key (its release) never reaches the next reader.
    ::FlushConsoleInputBuffer(input);
    {
      std::lock_guard<std::mutex> hold(console.lock);
      ::SetConsoleMode(input, mode);
      console.inputChanged = false;
    }
    return {error == 0, error};
  }

  // Windows has no job control: a console process is never stopped and
  // continued, so there are no bytes to keep and no continuation to tell.
  void writeOnContinue(std::span<const std::uint8_t> /*bytes*/) override {}

  bool takeContinued() override { return false; }

  // Ctrl-C, Ctrl-Break and closing the console come to the control
  // handler, which waits while they are held (see fatalHold); installed
  // here too, so that a redirected run holds them as well, and ending as
  // Windows' own handler would. Windows ends a process whose console is
  // closed some seconds after the event whatever the handler does; a
  // mark's writes take far less.
  void holdFatalSignals() override {
    if (fatalHeld) return;
    installCtrlHandler();
    fatalHold.lock();
    fatalHeld = true;
  }

  void releaseFatalSignals() override {
    if (!fatalHeld) return;
    fatalHeld = false;
    fatalHold.unlock();
    // An event that came while held now ends the process on the handler's
    // thread; nothing more of the run may happen before it does.
    if (fatalPending.load()) {
      for (;;) ::Sleep(INFINITE);
    }
  }

  // A console has no process groups: whoever has its input and output on
  // the console is in the foreground.
  bool inForeground(int fd) override { return isTerminal(fd); }

  // The screen route is drawn through the console API, which every console
  // takes; Windows sets no TERM.
  bool showsScreen() override { return true; }

  std::optional<std::string> environment(const std::string& name) override {
    if (holdsNul(name)) return std::nullopt;
    const std::wstring wideName = widen(name);
    std::vector<wchar_t> value(256);
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n = ::GetEnvironmentVariableW(
          wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      // Too small: `n` is the size needed, the terminator included.
      if (n >= value.size()) {
        value.resize(n);
        continue;
      }
      return narrow(value.data());
    }
  }

  // Windows sends no signal for a file grown past a limit; the write
  // itself fails (ERROR_FILE_TOO_LARGE, EFBIG).
  void ignoreFileSizeSignal() override {}

  std::int64_t monotonicMilliseconds() override {
    return static_cast<std::int64_t>(::GetTickCount64());
  }

  // In steps below INFINITE, which would never return.
  void sleepMilliseconds(std::int64_t milliseconds) override {
    while (milliseconds > 0) {
      const DWORD step =
          static_cast<DWORD>(std::min<std::int64_t>(milliseconds, 1 << 30));
      ::Sleep(step);
      milliseconds -= step;
    }
  }

  SysResult<void> changeDirectory(const std::string& dir) override {
    if (holdsNul(dir)) return {.error = EINVAL};
    const std::wstring wide = widen(dir);
    if (!::SetCurrentDirectoryW(wide.c_str())) {
      const int error = pathErrno(dir);
      // Windows calls a file given as the directory an invalid name.
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {.error = ENOTDIR};
      }
      return {.error = error};
    }
    return {};
  }

  // In the code page of the paths, with forward slashes (C:/BBS): the
  // rest of the program joins names to it with them, and Windows takes
  // either separator.
  SysResult<std::string> currentDirectory() override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()),
                                             buffer.data());
      if (n == 0) return {.error = lastErrno()};
      if (n < buffer.size()) {
        // Before narrowing: in a double-byte code page the backslash's byte
        // can be the second of a character.
        std::replace(buffer.begin(), buffer.begin() + n, L'\\', L'/');
        return {.value = narrow(buffer.data())};
      }
      buffer.resize(n);  // the size needed, the terminator included
    }
  }

  SysResult<std::string> utcTime() override {
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    char text[32];
    const int n = std::snprintf(
        text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear,
        now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) {
      return {.error = EOVERFLOW};
    }
    return {.value = std::string(text, static_cast<std::size_t>(n))};
  }

  // Appending access alone: every write goes to the end. Others may read
  // the file meanwhile, as a reader of the journal does.
  SysResult<int> openAppend(const std::string& path) override {
    if (holdsNul(path)) return {.error = EINVAL};
    const HANDLE handle = ::CreateFileW(
        widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
        FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {.error = pathErrno(path)};
    return {.value = adopt(handle)};
  }

  SysResult<std::size_t> append(int fd,
                                std::span<const std::uint8_t> bytes) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    return writeSome(handle, bytes.data(), bytes.size(), nullptr);
  }

  SysResult<void> truncate(int fd, std::uint64_t length) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) return {.error = lastErrno()};
    if (length > static_cast<std::uint64_t>(size.QuadPart)) {
      return {.error = EINVAL};
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end,
                                      sizeof end)) {
      return {.error = lastErrno()};
    }
    return {};
  }

  SysResult<void> syncData(int fd) override {
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return {.error = EBADF};
    if (!::FlushFileBuffers(handle)) return {.error = lastErrno()};
    return {};
  }

  // NTFS keeps a new file's directory entry in its own log.
  SysResult<void> syncDirectory(const std::string&) override { return {}; }

  SysResult<void> randomBytes(std::span<std::uint8_t> bytes) override {
    try {
      std::random_device source;
      for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(source());
      }
    } catch (const std::exception&) {
      return {.error = EIO};
    }
    return {};
  }

  // The C library hands main the arguments in the ANSI code page; the
  // names in the board's files, and so the names on the command line that
  // must match them, are in the console's.
  std::vector<std::string> arguments(int argc, char** argv) override {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
      return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                      : std::vector<std::string>{};
    }
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return out;
  }

  [[noreturn]] void exit(int status) override {
    restoreConsole();
    ::ExitProcess(static_cast<UINT>(status));
  }

 private:
  // The standard handles that only hold the null device.
  bool startedClosed_[3] = {false, false, false};
};

}  // namespace

Platform& systemPlatform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace badmark
