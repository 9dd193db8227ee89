// Another program on the board holding a base or a list: a sharing mode
// that denies writing, a handle open for writing, or a LockFileEx lock
// stops the run with 70 before it touches that base; and while the run
// holds a base, it denies others writing and locking.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reliability/board.h"

namespace badmark {
namespace {

using testing::Call;
using testing::Files;
using testing::TempDir;
using testing::TestPlatform;

// hold_file.exe sits beside the test program.
std::string holderPath() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(std::wstring(self, n)).parent_path() /
          "hold_file.exe")
      .string();
}

// hold_file holding `path` in `mode` for the life of the object.
class Holder {
 public:
  Holder(const std::string& mode, const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE answerWrite = nullptr, releaseRead = nullptr;
    if (!::CreatePipe(&answer_, &answerWrite, &inherit, 0) ||
        !::CreatePipe(&releaseRead, &release_, &inherit, 0)) {
      return;
    }
    ::SetHandleInformation(answer_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(release_, HANDLE_FLAG_INHERIT, 0);
    const std::string binary = holderPath();
    std::string commandLine =
        "\"" + binary + "\" " + mode + " \"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = releaseRead;
    startup.hStdOutput = answerWrite;
    startup.hStdError = answerWrite;
    started_ = ::CreateProcessA(binary.c_str(), commandLine.data(), nullptr,
                                nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                nullptr, &startup, &child_) != 0;
    ::CloseHandle(answerWrite);
    ::CloseHandle(releaseRead);
    char taken = 'n';
    DWORD got = 0;
    held_ = started_ && ::ReadFile(answer_, &taken, 1, &got, nullptr) &&
            got == 1 && taken == 'y';
    if (started_ && !held_) {
      ::WaitForSingleObject(child_.hProcess, INFINITE);
      ::GetExitCodeProcess(child_.hProcess, &failure_);
    }
  }
  ~Holder() {
    if (release_ != nullptr) ::CloseHandle(release_);
    if (answer_ != nullptr) ::CloseHandle(answer_);
    if (started_) {
      ::WaitForSingleObject(child_.hProcess, INFINITE);
      ::CloseHandle(child_.hThread);
      ::CloseHandle(child_.hProcess);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool held() const { return held_; }
  // Why not: the holder's error code (0 when it never started).
  DWORD failure() const { return failure_; }

 private:
  HANDLE answer_ = nullptr;
  HANDLE release_ = nullptr;
  PROCESS_INFORMATION child_{};
  bool started_ = false;
  bool held_ = false;
  DWORD failure_ = 0;
};

TEST(SharingTest, AFileHeldByAnotherProgramStopsTheRunBeforeThatBase) {
  struct Case {
    const char* name;
    const char* path;
    const char* mode;
    int status;
    bool firstDone;  // the first base is marked before the run stops
  };
  const Case cases[] = {
      {"a message file shared for reading only", "first", "deny-write", 70,
       false},
      {"an index open for writing", "first.ndx", "writer", 70, false},
      {"a shared lock on a message file", "first", "lock-shared", 70, false},
      {"an exclusive lock on an index", "first.ndx", "lock-exclusive", 70,
       false},
      {"an exclusive lock on the second base", "second", "lock-exclusive", 70,
       true},
      {"a reader that denies nothing", "first", "reader", 0, true},
      {"an exclusive lock on the name list", "NITS", "lock-exclusive", 70,
       false},
      {"the name list shared for reading only", "NITS", "deny-write", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::writeBoard(dir);
    // The hold is the case's premise, not what it tests: Wine refused one
    // once in CI, for a reason not seen again, so it is asked for anew.
    std::optional<Holder> holder;
    for (int attempt = 0; attempt < 3 && !(holder && holder->held());
         ++attempt) {
      holder.emplace(c.mode, dir / c.path);
    }
    ASSERT_TRUE(holder->held()) << "holder error " << holder->failure();
    testing::expectRunBesideAHolder(dir, c.status, c.firstDone);
  }
}

TEST(SharingTest, WhileTheRunHoldsABaseOthersMayOnlyRead) {
  TempDir dir;
  testing::writeBoard(dir);
  TestPlatform platform;
  std::string seen;
  platform.onCall([&](Call call, const std::string&) {
    // The first mark: both files of the first base are open and held.
    if (call != Call::PWRITE || !seen.empty()) return;
    for (const char* mode :
         {"deny-write", "writer", "reader", "lock-shared", "lock-exclusive"}) {
      seen += Holder(mode, dir / "first").held() ? 'y' : 'n';
    }
  });
  EXPECT_EQ(testing::runBoard(dir, platform), 0);
  EXPECT_EQ(seen, "nnynn");
  EXPECT_EQ(testing::snapshot(dir.path()), testing::boardAfterARun());
}

}  // namespace
}  // namespace badmark
