// scan_bench [MESSAGES]
//
// Times badmark over a generated base (1,000,000 messages by default)
// against a bare loop of the same positioned reads on the same files, and
// shows the peak memory of the run beside that of a run over a tiny base.
// Prints its figures; it is not a test.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample_base.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
  double seconds;
  long maxRssKb;
};

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A base whose messages match nothing, so that the run reads and never
// writes: the bases stay the same from one repetition to the next.
void writeBoard(const fs::path& dir, std::int32_t count, int names) {
  fs::create_directories(dir);
  badmark::sample::Base base;
  base.highMsg = count;
  base.loMsg = 1;
  base.activeMsg = count;
  base.ttlCallrs = 1;
  base.messages.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 1; i <= count; ++i) {
    base.messages.push_back(
        {i, "USER NUMBER " + std::to_string(i % 5000), "ALL", 0});
  }
  badmark::sample::writeBase((dir / "big").string(), base);
  std::string nits;
  for (int i = 0; i < names; ++i)
    nits += "NOBODY " + std::to_string(i) + "\r\n";
  writeText(dir / "NITS", nits);
  writeText(dir / "MSGBASES", "big\r\n");
}

// Peak memory comes from a run started by a fresh, small process (this
// program again, with --launch): a child forked from here would count the
// pages of the bases generated above as its own.
long peakMemoryKb(const std::string& self, const fs::path& dir) {
  const std::string out = (dir / "peak-kb").string();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "--launch", dir.c_str(), out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  long kb = 0;
  in >> kb;
  return kb;
}

Timing runBadmark(const std::string& binary, const fs::path& dir) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "badmark failed in %s\n", dir.c_str());
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

// The same system calls the scan makes, and nothing else.
double bareLoop(const fs::path& dir, std::int32_t count) {
  const auto start = Clock::now();
  const int msg = ::open((dir / "big").c_str(), O_RDONLY);
  const int ndx = ::open((dir / "big.ndx").c_str(), O_RDONLY);
  unsigned char header[128];
  unsigned char entry[4];
  unsigned char record[128];
  unsigned sum = 0;
  if (::pread(msg, header, sizeof header, 0) < 0) std::exit(1);
  for (std::int32_t k = 1; k <= count; ++k) {
    const auto at = static_cast<off_t>(k - 1) * 4;
    if (::pread(ndx, entry, sizeof entry, at) != 4) std::exit(1);
    const auto r = static_cast<off_t>(k + 1);
    if (::pread(msg, record, sizeof record, (r - 1) * 128) != 128) std::exit(1);
    sum += record[23];
  }
  ::close(msg);
  ::close(ndx);
  if (sum == 1) std::puts("");  // keep the reads
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = BADMARK_BINARY;
  if (argc == 4 && std::string(argv[1]) == "--launch") {
    writeText(argv[3], std::to_string(runBadmark(binary, argv[2]).maxRssKb));
    return 0;
  }
  const std::int32_t count = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const fs::path root =
      fs::temp_directory_path() / ("badmark-bench-" + std::to_string(getpid()));
  writeBoard(root / "small-list", count, 1);
  writeBoard(root / "large-list", count, 10000);
  writeBoard(root / "tiny", 10, 1);

  constexpr int ROUNDS = 5;
  double bare = 1e9, scanSmall = 1e9, scanLarge = 1e9;
  bareLoop(root / "small-list", count);  // warm the page cache
  for (int i = 0; i < ROUNDS; ++i) {
    bare = std::min(bare, bareLoop(root / "small-list", count));
    scanSmall =
        std::min(scanSmall, runBadmark(binary, root / "small-list").seconds);
    scanLarge =
        std::min(scanLarge, runBadmark(binary, root / "large-list").seconds);
  }
  const long peakBig = peakMemoryKb(argv[0], root / "small-list");
  const long peakTiny = peakMemoryKb(argv[0], root / "tiny");

  const double perEntry = 1e9 / count;
  std::printf("messages                      %d\n", count);
  std::printf("bare pread loop               %8.1f ns/entry\n",
              bare * perEntry);
  std::printf("badmark, 1 name               %8.1f ns/entry  (%.3fx bare)\n",
              scanSmall * perEntry, scanSmall / bare);
  std::printf("badmark, 10,000 names         %8.1f ns/entry  (%.3fx bare)\n",
              scanLarge * perEntry, scanLarge / bare);
  std::printf("peak memory, this base         %7ld KiB\n", peakBig);
  std::printf("peak memory, a 10-message base %7ld KiB\n", peakTiny);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
