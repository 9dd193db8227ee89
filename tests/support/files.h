#pragma once

#include <functional>
#include <string>
#include <vector>

namespace badmark::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// Changes the working directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

// `text` with a to z in upper case, as a missing base's line shows a path.
std::string upperText(std::string text);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);

// What a run of the built program did.
struct ProgramRun {
  std::string output;   // standard output, byte for byte
  std::string errors;   // standard error
  int exitStatus = -1;  // -1 when a signal ended it
  int signal = 0;
};

// Runs `binary` in `dir` with standard output and standard error on pipes
// and standard input from /dev/null.
ProgramRun runBinary(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args = {});
// The same for the built badmark.
ProgramRun runProgram(const std::string& dir,
                      const std::vector<std::string>& args = {});
#ifdef _WIN32
// The full name of a built program, such as badmark.exe.
std::wstring programPath(const std::string& binary);
#endif
#ifndef _WIN32
// The built badmark in `dir`, no arguments, with standard input from
// /dev/null, standard output on a pipe and standard error left as ours;
// `inChild` runs in the child just before exec, to set what a shell would.
// With `readOutput` false nobody holds the pipe's read end, so every write
// to it fails.
ProgramRun runWithOutputPipe(const std::string& dir,
                             const std::function<void()>& inChild,
                             bool readOutput = true);
// The wait status of child `pid` once it ends. One still running after
// `seconds` is killed and fails the test: a bound on a hang, not a timing.
int awaitEnd(int pid, int seconds);
#endif

}  // namespace badmark::testing
