// A whole run over one arbitrary base and an arbitrary name list, in a
// sandbox directory through the test platform. After each input: the run
// ended in order, only marks changed the files, and each mark was shown.
//
// Input: a length byte and that many bytes of names (split at LF; the
// bytes a list line cannot hold are dropped), an entry-count byte and
// that many 4-byte index entries, then the message file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mbf_reference.h"
#include "run/driver.h"
#include "run/options.h"
#include "sample_base.h"

namespace {

// Keeps every run short: at most 255 entries and a message file of a few
// records. Entries naming records past its end read zeros.
constexpr std::size_t INPUT_LIMIT = 4096;
// Records are numbered from 1, so record r starts at byte (r - 1) * 128: record 2 starts at byte
// 128.
constexpr std::size_t RECORD = 128;
// The one byte of a record that a mark may change; in record 2 it is byte 128 + 120 = 248 of the
// file.
constexpr std::size_t FLAG_OFFSET = 120;
constexpr std::uint8_t KILLED = 0xE2;

// Aborting is what makes the fuzzer keep the input as a failure.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Input {
  std::vector<std::string> names;
  std::string index;
  std::string messages;
};

Input parse(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Input in;
  std::size_t at = 0;
  // An empty input reads as a length of 0, which leaves every part empty.
  const std::size_t nameBytes = at < size ? data[at++] : 0;
  const std::string names = bytes.substr(at, nameBytes);
  // substr cuts a count that is too long but throws when its start lies past the end, so `at` must
  // never exceed `size`.
  at = std::min(size, at + nameBytes);
  // The first name exists before the loop, so back() is valid there. "A\nB" gives two names, and
  // "A\n" gives "A" and an empty one.
  if (!names.empty()) in.names.emplace_back();
  for (char c : names) {
    if (c == '\n') {
      in.names.emplace_back();
    } else if (c != '\r' && c != '\0' && c != '\x1A') {
      in.names.back().push_back(c);
    }
  }
  // At most 255 entries, so at most 1020 bytes of index; when the input runs short, the index can
  // end inside an entry.
  const std::size_t entries = at < size ? data[at++] : 0;
  in.index = bytes.substr(at, entries * 4);
  at = std::min(size, at + entries * 4);
  in.messages = bytes.substr(at);
  return in;
}

// "Bob" padded with spaces becomes "BOB". Only ASCII letters are raised, whatever the locale.
std::string comparisonName(std::string field) {
  while (!field.empty() && field.back() == ' ') field.pop_back();
  for (char& c : field) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return field;
}

// Record r's bytes as the run read them: past the end, zeros.
std::string recordOf(const std::string& file, std::size_t r) {
  std::string record(RECORD, '\0');
  // `r` must be at least 1, or the subtraction wraps round.
  const std::size_t start = (r - 1) * RECORD;
  for (std::size_t i = 0; i < RECORD && start + i < file.size(); ++i) {
    record[i] = file[start + i];
  }
  return record;
}

// Counts the text only at the start of the output or right after an LF, so the same text inside a
// line is not taken for a mark's line.
std::size_t markLines(const std::string& output) {
  std::size_t lines = 0;
  for (std::size_t at = output.find("badmark:"); at != std::string::npos;
       at = output.find("badmark:", at + 1)) {
    if (at == 0 || output[at - 1] == '\n') ++lines;
  }
  return lines;
}

void check(const Input& in, badmark::fuzzing::Sandbox& box, int status,
           const std::string& nits) {
  if (status != 0 && status != 2 && status != 6 && status != 63)
    fail("unexpected end of the run");
  if (!box.platform().openPaths().empty()) fail("a file was left open");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(box.dir())) {
    ++files;
  }
  if (files != 4) fail("a file was created");
  if (box.read("NITS") != nits || box.read("MSGBASES") != "base\r\n") {
    fail("a list file changed");
  }

  const std::string index = box.read("base.ndx");
  // A list refused (UTF-16, a line that matches every name) opens no base.
  if (status == 2 && (index != in.index || box.read("base") != in.messages)) {
    fail("a refused list let the run change the base");
  }
  if (index.size() != in.index.size()) fail("the index changed its size");
  std::set<std::string> names(in.names.begin(), in.names.end());
  // A leading UTF-8 byte order mark is passed over, not part of a name.
  if (!in.names.empty() && in.names.front().starts_with("\xEF\xBB\xBF")) {
    names.insert(in.names.front().substr(3));
  }
  std::set<std::size_t> marked;  // record numbers
  std::size_t changedEntries = 0;
  for (std::size_t k = 0; k + 4 <= index.size(); k += 4) {
    if (index.compare(k, 4, in.index, k, 4) == 0) continue;
    ++changedEntries;
    const auto* was =
        reinterpret_cast<const std::uint8_t*>(in.index.data() + k);
    const std::optional<std::int32_t> r = badmark::fuzzing::referenceWhole(was);
    if (!r || *r <= 1) fail("an entry that names no message changed");
    const auto killed = badmark::sample::encodeWhole(-*r);
    if (index.compare(k, 4, std::string(killed.begin(), killed.end())) != 0) {
      fail("a changed entry is not its negated record number");
    }
    const std::string record =
        recordOf(in.messages, static_cast<std::size_t>(*r));
    if (!names.count(comparisonName(record.substr(23, 25))) &&
        !names.count(comparisonName(record.substr(58, 25)))) {
      fail("a message no name matches was marked");
    }
    marked.insert(static_cast<std::size_t>(*r));
  }

  const std::string messages = box.read("base");
  std::size_t longest = in.messages.size();
  for (std::size_t r : marked) longest = std::max(longest, r * RECORD);
  if (messages.size() < in.messages.size() || messages.size() > longest) {
    fail("the message file changed its size beyond the marked records");
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const char was = i < in.messages.size() ? in.messages[i] : '\0';
    if (messages[i] == was) continue;
    if (i % RECORD != FLAG_OFFSET || !marked.count(i / RECORD + 1) ||
        static_cast<std::uint8_t>(messages[i]) != KILLED) {
      fail("a byte other than a marked record's flag changed");
    }
  }
  for (std::size_t r : marked) {
    if (static_cast<std::uint8_t>(messages[(r - 1) * RECORD + FLAG_OFFSET]) !=
        KILLED) {
      fail("a marked record's flag is not set");
    }
  }
  if (markLines(box.platform().output()) < changedEntries) {
    fail("a mark was not announced");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size > INPUT_LIMIT) return 0;
  const Input in = parse(data, size);
  badmark::fuzzing::Sandbox box;
  std::string nits;
  // Kept after the run as well, because check() compares the NITS file with this same string.
  for (const std::string& name : in.names) nits += name + "\r\n";
  box.write("NITS", nits);
  box.write("MSGBASES", "base\r\n");
  box.write("base", in.messages);
  box.write("base.ndx", in.index);

  const std::filesystem::path previous = std::filesystem::current_path();
  // The run finds its files by relative names, so it must start in the sandbox; the old directory
  // is put back before the checks, which may abort.
  std::filesystem::current_path(box.dir());
  const int status = box.run(
      [](badmark::Console& console) { badmark::runDriver({}, console); });
  std::filesystem::current_path(previous);
  check(in, box, status, nits);
  return 0;
}
