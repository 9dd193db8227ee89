// The journal reader on arbitrary bytes, read from a file in a sandbox.
// After each input: the streamed read agrees with the lines split in
// memory, every mark it keeps is a mark record of its line with an id of
// its own, damage names lines that exist, once each, a last line without
// its end is never damage, each line reads as the JSON library reads it,
// and no mark is kept from a line with more than NULs after a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "journal/format.h"
#include "journal/reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The lines as the reader must see them, and whether the last has an end.
std::vector<std::string> splitLines(const std::string& bytes, bool& lastEnded) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  lastEnded = true;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));
      lastEnded = false;
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  badmark::fuzzing::Sandbox sandbox;
  const std::string path = sandbox.write("journal", bytes);
  badmark::JournalContents read;
  const int status = sandbox.run([&](badmark::Console&) {
    badmark::FileStatus identity;
    read = badmark::readJournal(path, identity);
  });
  if (status != -1) fail("reading a regular file ended the run");

  bool lastEnded = true;
  const std::vector<std::string> lines = splitLines(bytes, lastEnded);
  badmark::RecordReader reader;
  for (const std::string& line : lines) {
    const badmark::ReadRecord byLibrary = badmark::readRecordByLibrary(line);
    if (badmark::readRecord(line) != byLibrary) {
      fail("a line read otherwise than the JSON library reads it");
    }
    if (reader.read(line) != byLibrary) {
      fail("a line read after others otherwise than the library reads it");
    }
  }
  badmark::JournalParser parser;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    parser.line(lines[i], i + 1 < lines.size() || lastEnded);
  }
  const badmark::JournalContents split = parser.finish();
  if (split.marks.size() != read.marks.size() ||
      split.damage.size() != read.damage.size() ||
      split.moreDamage != read.moreDamage ||
      split.undoneIds() != read.undoneIds() ||
      split.notMadeIds() != read.notMadeIds()) {
    fail("the streamed read and the split lines disagree");
  }

  std::set<badmark::MarkId> ids;
  for (const badmark::JournalMark& mark : read.marks) {
    if (mark.line < 1 || mark.line > lines.size()) fail("a mark of no line");
    // The first line's UTF-8 byte order mark is passed over.
    std::string_view text = lines[mark.line - 1];
    if (mark.line == 1 && text.starts_with("\xEF\xBB\xBF")) {
      text.remove_prefix(3);
    }
    if (badmark::readRecord(text).kind != badmark::ReadRecord::Kind::MARK) {
      fail("a mark kept from a line that is no mark record");
    }
    // What the library does not read past a NUL is no part of a record.
    if (const std::size_t nul = text.find('\0');
        nul != std::string_view::npos &&
        text.find_first_not_of('\0', nul) != std::string_view::npos) {
      fail("a mark kept from a line a NUL runs into more");
    }
    if (!ids.insert(read.idOf(mark)).second) fail("two marks share an id");
  }
  std::set<std::size_t> damaged;
  for (const badmark::JournalDamage& damage : read.damage) {
    if (damage.line < 1 || damage.line > lines.size()) {
      fail("damage on a line that does not exist");
    }
    if (!damaged.insert(damage.line).second) fail("one line damaged twice");
    if (!lastEnded && damage.line == lines.size() &&
        badmark::isCutShortLine(lines.back())) {
      fail("a last line a torn append left reported as damage");
    }
  }
  for (const badmark::MarkId& id : read.undoneIds()) {
    if (ids.count(id) == 0) fail("an undo of a mark not kept");
  }
  for (const badmark::MarkId& id : read.notMadeIds()) {
    if (ids.count(id) == 0) fail("a mark not made that is not kept");
  }
  return 0;
}
