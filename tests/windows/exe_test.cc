// What badmark.exe carries for Windows itself: the version Explorer shows,
// a manifest that asks for no elevation and takes long paths, and a board
// whose folder lies deeper than the old 260-character limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

std::wstring exePath() { return testing::programPath(BADMARK_BINARY); }

// The value of a string of the version resource, in US English.
std::wstring versionString(const std::vector<char>& info, const wchar_t* key) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query =
      std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!::VerQueryValueW(info.data(), query.c_str(), &value, &length) ||
      length == 0) {
    return {};
  }
  return static_cast<const wchar_t*>(value);
}

TEST(WindowsExeTest, ShowsItsVersion) {
  const std::wstring exe = exePath();
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), nullptr);
  ASSERT_NE(size, 0u) << "no version resource, error " << ::GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  const std::wstring version = std::filesystem::path(BADMARK_VERSION).wstring();
  EXPECT_EQ(versionString(info, L"FileVersion"), version);
  EXPECT_EQ(versionString(info, L"ProductVersion"), version);
  EXPECT_EQ(versionString(info, L"OriginalFilename"), L"badmark.exe");

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", &fixed, &length));
  const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  const std::wstring dotted =
      std::to_wstring(HIWORD(numbers->dwFileVersionMS)) + L"." +
      std::to_wstring(LOWORD(numbers->dwFileVersionMS)) + L"." +
      std::to_wstring(HIWORD(numbers->dwFileVersionLS));
  EXPECT_EQ(dotted, version);
}

TEST(WindowsExeTest, ItsManifestAsksForNoElevationAndTakesLongPaths) {
  const HMODULE exe =
      ::LoadLibraryExW(exePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  // 24: the manifest resource type.
  const HRSRC found =
      ::FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const char* bytes =
      static_cast<const char*>(::LockResource(::LoadResource(exe, found)));
  const std::string manifest(bytes, ::SizeofResource(exe, found));
  ::FreeLibrary(exe);

  EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos)
      << manifest;
}

TEST(WindowsExeTest, ABoardDeeperThan260CharactersIsFound) {
  TempDir dir;
  sample::writeBase(
      dir / "general",
      sample::makeBase(2, {{1, "SPAMMER", "ALL", 0}, {2, "SYSOP", "ALL", 0}}));
  // Folders made and files moved by their \\?\ names, which no limit
  // holds: the test program itself has no manifest.
  const std::wstring root =
      std::filesystem::absolute(dir.path()).make_preferred().wstring();
  std::vector<std::wstring> levels;
  std::wstring board = root;
  for (int level = 0; level < 6; ++level) {
    board += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + level));
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + board).c_str(), nullptr));
    levels.push_back(board);
  }
  ASSERT_GT(board.size(), 360u);
  const std::wstring base = board + L"\\GENERAL";
  for (const wchar_t* suffix : {L"", L".ndx"}) {
    const std::wstring from =
        std::filesystem::path(dir / "general").make_preferred().wstring() +
        suffix;
    ASSERT_TRUE(
        ::MoveFileW(from.c_str(), (L"\\\\?\\" + base + suffix).c_str()));
  }
  testing::writeFile(dir / "NITS", "SPAMMER\r\n");
  // The base by its full name, as a sysop would list it.
  testing::writeFile(dir / "MSGBASES",
                     std::filesystem::path(base).string() + "\r\n");

  // The lists in the deep folder too, and the run started there.
  for (const char* list : {"NITS", "MSGBASES"}) {
    const std::wstring from =
        std::filesystem::path(dir / list).make_preferred().wstring();
    ASSERT_TRUE(::MoveFileW(
        from.c_str(),
        (L"\\\\?\\" + board + L"\\" + std::filesystem::path(list).wstring())
            .c_str()));
  }
  const testing::ProgramRun run = testing::runProgram(
      dir.path(), {"-C", std::filesystem::path(board).string()});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("badmark:ALL   SPAMMER        1"),
            std::string::npos)
      << run.output << run.errors;

  // The index entry of message 1 (record 2) now names no message.
  const HANDLE index =
      ::CreateFileW((L"\\\\?\\" + base + L".ndx").c_str(), GENERIC_READ,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(index, INVALID_HANDLE_VALUE);
  unsigned char entry[4] = {};
  DWORD read = 0;
  EXPECT_TRUE(::ReadFile(index, entry, sizeof entry, &read, nullptr));
  ::CloseHandle(index);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(entry[2] & 0x80, 0x80) << "the entry is not negated";

  // TempDir's removal does not reach so deep.
  for (const wchar_t* name :
       {L"GENERAL", L"GENERAL.ndx", L"NITS", L"MSGBASES"}) {
    EXPECT_TRUE(::DeleteFileW((L"\\\\?\\" + board + L"\\" + name).c_str()));
  }
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    EXPECT_TRUE(::RemoveDirectoryW((L"\\\\?\\" + *level).c_str()));
  }
}

}  // namespace
}  // namespace badmark
