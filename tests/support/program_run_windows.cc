// Runs the built programs on Windows: the counterpart of program_run.cc,
// with CreateProcess and pipes in place of fork and exec.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace badmark::testing {

namespace {

// Test arguments are bytes as the board's files hold them: in the
// console's code page, as the program takes its own.
std::wstring widened(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int count =
      ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), size, out.data(), count);
  return out;
}

// One argument as the C library's command-line parser reads it back.
std::wstring quotedArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::string drain(HANDLE pipe) {
  std::string out;
  char chunk[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    out.append(chunk, n);
  }
  return out;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// The child inherits the write end only.
Pipe makePipe() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe p;
  if (!::CreatePipe(&p.read, &p.write, &inherit, 0)) {
    throw std::runtime_error("CreatePipe");
  }
  ::SetHandleInformation(p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

}  // namespace

// The built programs sit one folder above the test program, as the build
// puts them; found so by the name of `binary`, the test needs no path of
// the build host.
std::wstring programPath(const std::string& binary) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(),
                                         static_cast<DWORD>(self.size()));
    if (n == 0) throw std::runtime_error("GetModuleFileName");
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return (std::filesystem::path(self).parent_path().parent_path() /
          std::filesystem::path(widened(binary)).filename())
      .wstring();
}

ProgramRun runBinary(const std::string& binaryPath, const std::string& dir,
                     const std::vector<std::string>& args) {
  const std::wstring binary = programPath(binaryPath);
  std::wstring commandLine = quotedArgument(binary);
  for (const std::string& a : args) {
    commandLine += L" " + quotedArgument(widened(a));
  }

  Pipe out = makePipe();
  Pipe err = makePipe();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE nullInput =
      ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION child{};
  // Detached: no console of its own, so a redirected run cannot blank the
  // screen of whoever runs the tests.
  const BOOL started = ::CreateProcessW(
      binary.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
      DETACHED_PROCESS, nullptr, widened(dir).c_str(), &startup, &child);
  ::CloseHandle(out.write);
  ::CloseHandle(err.write);
  ::CloseHandle(nullInput);
  if (!started) {
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    throw std::runtime_error("CreateProcess");
  }

  ProgramRun run;
  std::thread errors([&] { run.errors = drain(err.read); });
  run.output = drain(out.read);
  errors.join();
  ::CloseHandle(out.read);
  ::CloseHandle(err.read);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  run.exitStatus = static_cast<int>(status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return run;
}

ProgramRun runProgram(const std::string& dir,
                      const std::vector<std::string>& args) {
  return runBinary(BADMARK_BINARY, dir, args);
}

}  // namespace badmark::testing
