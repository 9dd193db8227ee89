/*
 * Checks how LineSource turns a list file into lines, what it tells of the file's encoding, and
 * which error number ends the run when a step fails. The usual path is open, then readLine as long
 * as atEnd says no, then close; readAll wraps that path for the table tests. Cases read real files
 * back, and failures come either from fault rules on the platform or from paths that cannot be
 * read as a list.
 */
#include "fileio/line_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors/error_numbers.h"
#include "platform/errno_codes.h"
#include "support/files.h"
#include "support/test_platform.h"

namespace badmark {
namespace {

using testing::exitStatusOf;
using testing::ScopedRun;
using testing::TempDir;
using testing::TestPlatform;

// atEnd must be asked before each readLine, since reading past the end ends the run. An empty file
// or a lone Ctrl-Z therefore gives no lines, while a file of NULs alone gives one empty line.
std::vector<std::string> readAll(const std::string& path) {
  LineSource source;
  source.open(path);
  std::vector<std::string> lines;
  while (!source.atEnd()) lines.push_back(source.readLine());
  source.close();
  return lines;
}

// The first line end governs the rest of the file: once it is a CR or CR LF, a later LF alone is
// text. A CR right after such an LF is text too, but a NUL between them breaks the pair and the CR
// ends the line.
TEST(LineSourceTest, LineRules) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // Bytes holding a NUL carry the s suffix, or the string would stop at the first one. The
    // lengths 509 and 511 put a CR in the 512th byte and its LF in the 513th, so the pair is split
    // at a 512-byte edge and must still count as one line end.
    std::string bytes;
    std::vector<std::string> lines;
  };
  // Grouped by the file's first line end, which chooses its rules.
  const Case cases[] = {
      // None: the whole file is one line.
      {"empty file", "", {}},
      {"none: one line", "ALICE", {"ALICE"}},
      {"none: only nuls", "\0\0\0"s, {""}},
      {"none: nul dropped", "AL\0ICE"s, {"ALICE"}},
      {"none: ctrl-z before any end", "AL\x1AICE\r\nBOB\r\n", {"AL"}},
      {"none: lone ctrl-z", "\x1A", {}},
      // CR LF: LFs after the first line are text.
      {"crlf ends", "ALICE\r\nBOB\r\n", {"ALICE", "BOB"}},
      {"crlf: no final end", "ALICE\r\nBOB", {"ALICE", "BOB"}},
      {"crlf: second lf is text", "A\r\n\nB\r\n", {"A", "\nB"}},
      {"crlf: later lf ends nothing", "A\r\nB\nC\n", {"A", "B\nC\n"}},
      {"crlf: nul dropped", "A\0B\r\n"s, {"AB"}},
      {"crlf: ctrl-z after end", "ALICE\r\n\x1A", {"ALICE"}},
      {"crlf: empty line kept", "A\r\n\r\n", {"A", ""}},
      // CR: the same rules.
      {"lone cr", "ALICE\rBOB\r", {"ALICE", "BOB"}},
      {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
      {"cr: cr after lf is text", "A\rB\n\rC\r", {"A", "B\n\rC"}},
      {"cr: nul breaks lf cr", "A\rB\n\0\rC"s, {"A", "B\n", "C"}},
      {"cr: ctrl-z ends file", "A\rB\x1AZ\r", {"A", "B"}},
      // LF: a host file, every LF and every CR ends a line.
      {"lf only", "alice\nbob\n", {"alice", "bob"}},
      {"lf: no final end", "alice\nbob", {"alice", "bob"}},
      {"lf: later crlf and cr", "A\nB\r\nC\rD", {"A", "B", "C", "D"}},
      {"lf: empty lines", "A\n\n\r\n", {"A", "", ""}},
      {"lf: cr after lf ends a line", "A\n\rB", {"A", "", "B"}},
      {"lf: cr cr lf", "A\nB\r\r\nC", {"A", "B", "", "C"}},
      {"lf: nul dropped", "A\0B\nC\0\n"s, {"AB", "C"}},
      {"lf: first end after nul", "\0\nA\nB"s, {"", "A", "B"}},
      {"lf: ctrl-z ends file", "A\nB\x1AZ\n", {"A", "B"}},
      {"lf: ctrl-z after end", "A\n\x1A", {"A"}},
      {"lf: crlf across buffers",
       "A\n" + std::string(509, 'b') + "\r\nC",
       {"A", std::string(509, 'b'), "C"}},
      // Text bytes, whatever the line ends.
      {"blanks and tab kept", " A\tB \r\n", {" A\tB "}},
      {"high bytes kept", "\xE9\xFF\x80\r\n", {"\xE9\xFF\x80"}},
      {"300 bytes whole",
       std::string(300, 'x') + "\r\n",
       {std::string(300, 'x')}},
      {"line across buffers",
       std::string(511, 'a') + "\r\nZ",
       {std::string(511, 'a'), "Z"}},
      {"lower case kept", "smith\r\n", {"smith"}},
  };
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(dir / "LIST", c.bytes);
    EXPECT_EQ(readAll(dir / "LIST"), c.lines);
  }
}

TEST(LineSourceTest, EncodingIsToldByTheFirstBlock) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    // UTF-16 without a mark is told from where the NULs fall: after each character means
    // little-endian, before each means big-endian. An odd length, or only two bytes, is not
    // enough, so those files stay BYTES.
    ListEncoding encoding;
    // NULs are dropped and the line rules applied as for plain bytes. In UTF-16 a NUL separates CR
    // from LF, so the CR ends the line and the LF stays as text: SP with its CR LF gives "SP" and
    // then a line holding just the LF.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"plain", "ALICE\r\n", ListEncoding::BYTES, {"ALICE"}},
      {"empty", "", ListEncoding::BYTES, {}},
      {"nuls only", "\0\0\0\0"s, ListEncoding::BYTES, {""}},
      {"a stray nul", "A\0B\r\n"s, ListEncoding::BYTES, {"AB"}},
      {"nul after each byte, odd length",
       "A\0B\0C"s,
       ListEncoding::BYTES,
       {"ABC"}},
      {"too short to tell", "A\0"s, ListEncoding::BYTES, {"A"}},
      {"utf-8 mark passed over",
       "\xEF\xBB\xBFSPAMMER\r\nBOB\r\n",
       ListEncoding::UTF8_BOM,
       {"SPAMMER", "BOB"}},
      {"utf-8 mark alone", "\xEF\xBB\xBF", ListEncoding::UTF8_BOM, {}},
      {"utf-8 mark later is text",
       "A\r\n\xEF\xBB\xBF\r\n",
       ListEncoding::BYTES,
       {"A", "\xEF\xBB\xBF"}},
      // UTF-16 is told, never translated: its bytes stay as they are.
      {"utf-16 le with mark",
       "\xFF\xFE"
       "A\0\r\0\n\0"s,
       ListEncoding::UTF16_LE,
       {"\xFF\xFE"
        "A",
        "\n"}},
      {"utf-16 be with mark",
       "\xFE\xFF\0A\0\r\0\n"s,
       ListEncoding::UTF16_BE,
       {"\xFE\xFF"
        "A",
        "\n"}},
      {"utf-16 le without mark",
       "S\0P\0\r\0\n\0"s,
       ListEncoding::UTF16_LE,
       {"SP", "\n"}},
      {"utf-16 be without mark",
       "\0S\0P\0\r\0\n"s,
       ListEncoding::UTF16_BE,
       {"SP", "\n"}},
  };
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(dir / "LIST", c.bytes);
    LineSource source;
    source.open(dir / "LIST");
    EXPECT_EQ(source.encoding(), c.encoding);
    // The second question must get the same answer: telling the encoding may not use up input, and
    // the lines read afterwards must still be complete.
    EXPECT_EQ(source.encoding(), c.encoding);
    std::vector<std::string> lines;
    while (!source.atEnd()) lines.push_back(source.readLine());
    source.close();
    EXPECT_EQ(lines, c.lines);
    // Read without asking, the mark is passed over all the same.
    EXPECT_EQ(readAll(dir / "LIST"), c.lines);
  }
}

TEST(LineSourceTest, AtEndConsumesNothingAndReadPastEndIs62) {
  TestPlatform platform;
  ScopedRun run(platform);
  TempDir dir;
  testing::writeFile(dir / "LIST", "A\r\n");
  LineSource source;
  source.open(dir / "LIST");
  EXPECT_FALSE(source.atEnd());
  EXPECT_FALSE(source.atEnd());
  EXPECT_EQ(source.readLine(), "A");
  EXPECT_TRUE(source.atEnd());
  EXPECT_TRUE(source.atEnd());
  EXPECT_EQ(exitStatusOf([&] { source.readLine(); }), ERR_INPUT_PAST_END);
  EXPECT_NE(platform.output().find("Input past end of file"),
            std::string::npos);
  // The source was never closed here, so the end of the run must have closed its file.
  EXPECT_TRUE(platform.openPaths().empty());
}

TEST(LineSourceTest, OpenAndReadFailuresMapToTheirNumbers) {
  struct Case {
    const char* name;
    // Call, path pattern, which matching call to fail, and the errno. The close fault names *LIST
    // so that the close of a file with another name cannot use it up.
    testing::FaultRule rule;
    std::uint16_t want;
  };
  const Case cases[] = {
      {"missing directory", {testing::Call::OPEN, "*", 1, ENOTDIR}, 76},
      {"access denied", {testing::Call::OPEN, "*", 1, EACCES}, 75},
      {"no handle free", {testing::Call::OPEN, "*", 1, EMFILE}, 53},
      {"device fault", {testing::Call::OPEN, "*", 1, EIO}, 57},
      {"no medium", {testing::Call::OPEN, "*", 1, ENOMEDIUM}, 71},
      {"lock conflict", {testing::Call::LOCK, "*", 1, EAGAIN}, 70},
      {"lease held", {testing::Call::OPEN, "*", 1, EAGAIN}, 70},
      {"read fails", {testing::Call::READ, "*", 1, EIO}, 57},
      {"read refused", {testing::Call::READ, "*", 1, EBADF}, 75},
      {"close fails", {testing::Call::CLOSE, "*LIST", 1, EBADF}, 75},
  };
  TempDir dir;
  testing::writeFile(dir / "LIST", "A\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    ScopedRun run(platform);
    platform.addFault(c.rule);
    // readAll opens, reads and closes, so a fault at any of these steps ends the run within this
    // one call.
    EXPECT_EQ(exitStatusOf([&] { readAll(dir / "LIST"); }), c.want);
    EXPECT_TRUE(platform.openPaths().empty());
  }
}

TEST(LineSourceTest, MissingFileAndDirectoryAreRefused) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::uint16_t want;
  };
  // No fault rules here: the paths themselves bring the refusals. A directory gives 75, not the 53
  // of a missing file, and a device is refused with 68 although it exists.
  const Case cases[] = {
      {"missing", dir / "NOPE", 53},
      {"directory", dir.path(), 75},
      {"device", "/dev/null", 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform platform;
    ScopedRun run(platform);
    EXPECT_EQ(exitStatusOf([&] { readAll(c.path); }), c.want);
    EXPECT_TRUE(platform.openPaths().empty());
  }
}

}  // namespace
}  // namespace badmark
