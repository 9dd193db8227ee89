// hold_file MODE PATH
//
// Holds PATH as another program on the board would, writes 'y' (held) and
// keeps it so until standard input ends, or writes 'n' and exits with the
// system's error code.
// MODE: deny-write (read, sharing reading only), writer (read and write,
// sharing all), reader (read, sharing all), lock-shared and
// lock-exclusive (a whole-file LockFileEx on a handle sharing all).
#include <windows.h>

#include <string>

namespace {

constexpr DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool hold(const std::string& mode, const char* path) {
  const bool denyWrite = mode == "deny-write";
  const bool writes = mode == "writer" || mode == "lock-exclusive";
  const HANDLE file =
      ::CreateFileA(path, writes ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                    denyWrite ? FILE_SHARE_READ : SHARE_ALL, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (mode == "lock-shared" || mode == "lock-exclusive") {
    OVERLAPPED from{};
    const DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY |
        (mode == "lock-exclusive" ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return ::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from) != 0;
  }
  return denyWrite || writes || mode == "reader";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool held = hold(argv[1], argv[2]);
  const DWORD error = ::GetLastError();
  const char answer = held ? 'y' : 'n';
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &n, nullptr);
  if (!held) return static_cast<int>(error);
  char ignored;
  while (
      ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &n, nullptr) &&
      n > 0) {
  }
  return 0;  // the system closes the file and drops its locks
}
