// scan_bench [MESSAGES]
//
// Times badmark --dry-run over a generated base (300,000 messages by
// default) with 10,000 names in NITS against the same with one name, as
// the median of 7 pairs, and shows the peak memory of a run with a
// 1,000,000-name list beside that of a run with one name. A bare loop of
// the same positioned reads on the same files gives the floor.
// The check is timed the same way, with a 10,000-name list of which a
// third are near misses, and beside a dry run over the same base; with
// BADMARK_BENCH_BIG=N set, also over a base of N messages (10000000 for
// the figures in the README: 1.3 GB on disk, written once per run).
// --patterns is timed as a dry run with 100 patterns in NITS against the
// same with one name.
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
#include <vector>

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

// A base whose messages match nothing, so that a run reads and never
// writes: the bases stay the same from one repetition to the next. Written
// a slice at a time, so that a base of ten million messages needs no more
// memory than a small one.
void writeBase(const fs::path& path, std::int32_t count) {
  std::ofstream msg(path, std::ios::binary | std::ios::trunc);
  std::ofstream ndx(path.string() + ".ndx", std::ios::binary | std::ios::trunc);
  constexpr std::int32_t SLICE = 100000;
  for (std::int32_t first = 1; first <= count; first += SLICE) {
    badmark::sample::Base slice;
    slice.highMsg = count;
    slice.loMsg = 1;
    slice.activeMsg = count;
    slice.ttlCallrs = 1;
    const std::int32_t last = std::min(count, first + SLICE - 1);
    for (std::int32_t i = first; i <= last; ++i) {
      slice.messages.push_back(
          {i, "USER NUMBER " + std::to_string(i % 5000), "ALL", 0});
    }
    const std::string bytes = badmark::sample::messageFileBytes(slice);
    // The slice's own header goes only at the front of the file.
    msg << (first == 1 ? bytes : bytes.substr(128));
    std::string entries;
    for (std::int32_t i = first; i <= last; ++i) {
      const auto stored = badmark::sample::encodeWhole(i + 1);
      entries.append(stored.begin(), stored.end());
    }
    ndx << entries;
  }
}

// NITS with `names` names, none stored in the base. With `nearMisses`,
// every third is in lower case, so that the check has near misses to look
// up as well.
void writeNames(const fs::path& path, int names, bool nearMisses) {
  std::string nits;
  for (int i = 0; i < names; ++i) {
    nits += (nearMisses && i % 3 == 2 ? "nobody " : "NOBODY ") +
            std::to_string(i) + "\r\n";
  }
  writeText(path, nits);
}

void writeBoard(const fs::path& dir, const fs::path& base, int names,
                bool nearMisses = false) {
  fs::create_directories(dir);
  writeNames(dir / "NITS", names, nearMisses);
  writeText(dir / "MSGBASES", fs::absolute(base).string() + "\r\n");
}

// 100 patterns of spam families, none matching a name of the base: a
// prefix, a word anywhere, a fixed length, and a word anywhere whose bytes
// all stand in the base's names, so that every field is walked.
void writePatternBoard(const fs::path& dir, const fs::path& base) {
  writeBoard(dir, base, 0);
  std::string nits;
  for (int i = 0; i < 25; ++i) {
    const std::string n = std::to_string(i);
    nits += "SPAMBOT" + n + "*\r\n";
    nits += "*CASINO" + n + "*\r\n";
    nits += "?ILLY" + n + "\r\n";
    nits += "*NUMBER  " + n + "*\r\n";
  }
  writeText(dir / "NITS", nits);
}

Timing runBadmark(const std::string& binary, const fs::path& dir,
                  const char* option, const char* second = nullptr) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(binary.c_str(), binary.c_str(), option, second,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A check that finds a problem ends 3; these bases have none.
    std::fprintf(stderr, "badmark %s failed in %s (status %d)\n", option,
                 dir.c_str(), WEXITSTATUS(status));
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

// Peak memory comes from a run started by a fresh, small process (this
// program again, with --launch): a child forked from here would count the
// pages of the bases generated above as its own.
long peakMemoryKb(const std::string& self, const fs::path& dir,
                  const char* option) {
  const std::string out = (dir / "peak-kb").string();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self.c_str(), self.c_str(), "--launch", dir.c_str(), out.c_str(),
          option, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  long kb = 0;
  in >> kb;
  return kb;
}

// The same system calls the scan makes, and nothing else.
double bareLoop(const fs::path& base, std::int32_t count) {
  const auto start = Clock::now();
  const int msg = ::open(base.c_str(), O_RDONLY);
  const int ndx = ::open((base.string() + ".ndx").c_str(), O_RDONLY);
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = BADMARK_BINARY;
  if (argc == 5 && std::string(argv[1]) == "--launch") {
    writeText(argv[3],
              std::to_string(runBadmark(binary, argv[2], argv[4]).maxRssKb));
    return 0;
  }
  const std::int32_t count = argc > 1 ? std::atoi(argv[1]) : 300000;
  const fs::path root =
      fs::temp_directory_path() / ("badmark-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path base = root / "base";
  writeBase(base, count);
  writeBoard(root / "one-name", base, 1);
  writeBoard(root / "ten-thousand", base, 10000);
  writeBoard(root / "million", base, 1000000);
  writeBoard(root / "near-misses", base, 10000, true);
  writePatternBoard(root / "patterns", base);

  constexpr int PAIRS = 7;
  bareLoop(base, count);  // warm the page cache
  std::vector<double> bare, one, many, ratios;
  for (int i = 0; i < PAIRS; ++i) {
    bare.push_back(bareLoop(base, count));
    one.push_back(runBadmark(binary, root / "one-name", "--dry-run").seconds);
    many.push_back(
        runBadmark(binary, root / "ten-thousand", "--dry-run").seconds);
    ratios.push_back(many.back() / one.back());
  }
  std::vector<double> onePaired, patterns, patternRatios;
  for (int i = 0; i < PAIRS; ++i) {
    onePaired.push_back(
        runBadmark(binary, root / "one-name", "--dry-run").seconds);
    patterns.push_back(
        runBadmark(binary, root / "patterns", "--dry-run", "--patterns")
            .seconds);
    patternRatios.push_back(patterns.back() / onePaired.back());
  }
  const long peakOne = peakMemoryKb(argv[0], root / "one-name", "--dry-run");
  const long peakMillion = peakMemoryKb(argv[0], root / "million", "--dry-run");

  std::vector<double> checkOne, checkMany, checkRatios, checkVsDry;
  for (int i = 0; i < PAIRS; ++i) {
    checkOne.push_back(
        runBadmark(binary, root / "one-name", "--check").seconds);
    checkMany.push_back(
        runBadmark(binary, root / "near-misses", "--check").seconds);
    checkRatios.push_back(checkMany.back() / checkOne.back());
    checkVsDry.push_back(checkOne.back() / one[static_cast<std::size_t>(i)]);
  }
  const long peakCheck = peakMemoryKb(argv[0], root / "one-name", "--check");

  const double perEntry = 1e9 / count;
  std::printf("messages                         %d\n", count);
  std::printf("bare pread loop                  %8.1f ns/entry\n",
              median(bare) * perEntry);
  std::printf("dry run, 1 name                  %8.1f ns/entry\n",
              median(one) * perEntry);
  std::printf("dry run, 10,000 names            %8.1f ns/entry\n",
              median(many) * perEntry);
  std::printf("10,000 names / 1 name            %8.3f (median of %d pairs)\n",
              median(ratios), PAIRS);
  std::printf("dry run, 100 patterns             %8.1f ns/entry\n",
              median(patterns) * perEntry);
  std::printf("100 patterns / 1 name            %8.3f (median of %d pairs)\n",
              median(patternRatios), PAIRS);
  std::printf("peak memory, 1 name              %8ld KiB\n", peakOne);
  std::printf("peak memory, 1,000,000 names     %8ld KiB\n", peakMillion);
  std::printf(
      "check, 1 name                    %8.1f ns/entry  (%.3fx dry run)\n",
      median(checkOne) * perEntry, median(checkVsDry));
  std::printf("check, 10,000 names, near misses %8.1f ns/entry\n",
              median(checkMany) * perEntry);
  std::printf("10,000 names / 1 name, check     %8.3f (median of %d pairs)\n",
              median(checkRatios), PAIRS);
  std::printf("peak memory, check, 1 name       %8ld KiB\n", peakCheck);

  if (const char* big = std::getenv("BADMARK_BENCH_BIG")) {
    const std::int32_t bigCount = std::atoi(big);
    fs::remove(base);
    fs::remove(base.string() + ".ndx");
    const fs::path bigBase = root / "big";
    writeBase(bigBase, bigCount);
    writeBoard(root / "big-board", bigBase, 1);
    runBadmark(binary, root / "big-board", "--dry-run");  // warm the cache
    const double dry =
        runBadmark(binary, root / "big-board", "--dry-run").seconds;
    const double check =
        runBadmark(binary, root / "big-board", "--check").seconds;
    const long dryPeak = peakMemoryKb(argv[0], root / "big-board", "--dry-run");
    const long checkPeak = peakMemoryKb(argv[0], root / "big-board", "--check");
    std::printf("messages                         %d\n", bigCount);
    std::printf("dry run                          %8.2f s, peak %ld KiB\n", dry,
                dryPeak);
    std::printf("check                            %8.2f s, peak %ld KiB\n",
                check, checkPeak);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
