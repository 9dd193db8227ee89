// The command line reaches the program as bytes of the console's code
// page, the one the board's files are written in, not in the ANSI code
// page the C library hands main.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sample_base.h"
#include "support/files.h"

namespace badmark {
namespace {

using testing::TempDir;

// A file's bytes by its Windows name, which no narrow string can carry.
std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsArgumentsTest, AFolderNamedInTheConsolesCodePageIsFound) {
  TempDir dir;
  // 0x81 is u with diaeresis in code page 437; in the ANSI code page it is
  // no character at all.
  const std::string folder = "M\x81LLER";
  sample::writeBase(
      dir / "main",
      sample::makeBase(2, {{1, "SPAMMER", "ALL", 0}, {2, "SYSOP", "ALL", 0}}));
  const std::filesystem::path board =
      std::filesystem::path(dir.path()) / L"M\u00fcLLER";
  std::filesystem::create_directory(board);
  for (const char* name : {"main", "main.ndx"}) {
    std::filesystem::rename(std::filesystem::path(dir.path()) / name,
                            board / name);
  }
  testing::writeFile(dir / "NITS", "SPAMMER\r\n");
  testing::writeFile(dir / "MSGBASES", "Q:\\MAIN\r\n");

  const std::string before = bytesOf(board / "main.ndx");

  const testing::ProgramRun run =
      testing::runProgram(dir.path(), {"--drive", "q=" + dir / folder});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  EXPECT_NE(run.output.find("badmark:ALL   SPAMMER        1"),
            std::string::npos)
      << run.output;
  EXPECT_NE(bytesOf(board / "main.ndx"), before);
}

}  // namespace
}  // namespace badmark
