// The list reader on arbitrary bytes, against a plain model of the line
// rules: the first CR or LF chooses them. After a CR, lines end at a CR not
// directly after an LF; after an LF, at every LF and every CR. One LF after
// an ending CR belongs to the ending, NULs vanish, the first Ctrl-Z ends
// the file. A UTF-8 byte order mark at the start is no part of any line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/line_source.h"
#include "fuzz_support.h"

namespace {

std::vector<std::string> modelLines(std::string bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  std::vector<std::string> lines;
  std::string line;
  bool any = false;  // a byte of the current line has been taken
  bool afterLf = false;
  const std::size_t firstEnd =
      bytes.substr(0, bytes.find('\x1A')).find_first_of(std::string("\r\n"));
  const bool hostFile =
      firstEnd != std::string::npos && bytes[firstEnd] == '\n';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1A') break;
    any = true;
    if (hostFile && c == '\n') {
      lines.push_back(line);
      line.clear();
      any = false;
      continue;
    }
    if (c == '\r' && !afterLf) {
      lines.push_back(line);
      line.clear();
      any = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    if (c == '\0') {
      afterLf = false;
      continue;
    }
    line.push_back(c);
    afterLf = c == '\n';
  }
  if (any) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  badmark::fuzzing::Sandbox sandbox;
  const std::string path = sandbox.write("LIST", bytes);

  std::vector<std::string> lines;
  const int status = sandbox.run([&](badmark::Console&) {
    badmark::LineSource source;
    source.open(path);
    while (!source.atEnd()) lines.push_back(source.readLine());
    source.close();
  });
  if (status != -1) {
    std::fprintf(stderr, "the reader ended the run with %d\n", status);
    std::abort();
  }
  if (lines != modelLines(bytes)) {
    std::fprintf(stderr, "lines differ from the model\n");
    std::abort();
  }
  return 0;
}
