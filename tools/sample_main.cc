// badmark-sample DIR [MESSAGES]
//
// Writes a sample board into DIR: two bases with NITS and MSGBASES beside
// them, or, given MESSAGES, one base of that many messages for timing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "sample_base.h"

namespace {

using badmark::sample::Base;
using badmark::sample::Message;

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

Base figures(std::int32_t high, std::int32_t lo, std::int32_t active,
             std::int32_t callers) {
  Base base;
  base.highMsg = high;
  base.loMsg = lo;
  base.activeMsg = active;
  base.ttlCallrs = callers;
  return base;
}

void writeDemo(const std::filesystem::path& dir) {
  Base general = figures(6, 1, 5, 1042);
  general.messages = {
      {1, "SYSOP", "ALL", 0},           {2, "spammer", "ALL", 0},
      {3, "JOHN DOE", "SYSOP", 0},      {4, "SYSOP", "Flame Warrior", 0},
      {5, "Mary Smith", "JOHN DOE", 0}, {6, "SPAMMER", "SPAMMER", 0},
  };
  general.index = {2, 0, 3, 4, 5, 6, 7};  // entry 2: a message killed long ago
  Base files = figures(3, 1, 3, 87);
  files.messages = {{1, "SYSOP", "ALL", 0},
                    {2, "NEW USER", "SYSOP", 0},
                    {3, "Spammer", "ALL", 0}};

  std::filesystem::create_directories(dir / "msgs");
  badmark::sample::writeBase((dir / "msgs" / "general").string(), general);
  badmark::sample::writeBase((dir / "msgs" / "files").string(), files);
  writeText(dir / "NITS", "SPAMMER\r\nFLAME WARRIOR\r\n");
  writeText(dir / "MSGBASES", "msgs/general\r\nmsgs/files\r\n");
}

void writeLarge(const std::filesystem::path& dir, std::int32_t count) {
  Base base = figures(count, 1, count, 1);
  base.messages.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    base.messages.push_back({i, "USER " + std::to_string(i % 5000), "ALL", 0});
  }
  std::filesystem::create_directories(dir);
  badmark::sample::writeBase((dir / "big").string(), base);
  writeText(dir / "NITS", "NOBODY AT ALL\r\n");
  writeText(dir / "MSGBASES", "big\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: badmark-sample DIR [MESSAGES]\n";
    return 2;
  }
  if (argc == 3) {
    writeLarge(argv[1], std::atoi(argv[2]));
  } else {
    writeDemo(argv[1]);
  }
  return 0;
}
