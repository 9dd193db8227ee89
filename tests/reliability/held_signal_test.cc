// A signal that ends the run never parts a printed mark from its writes:
// each is held over its two writes, its line collected meanwhile and
// written once the hold ends. In-process, the seam shows what is held when;
// with the real program, signals sent at random moments of a long marking run
// leave every printed mark, and no other, on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "reliability/board.h"
#include "run/options.h"
#include "sample_base.h"

namespace badmark {
namespace {

using testing::Call;
using testing::FaultRule;
using testing::TempDir;
using testing::TestPlatform;

// Notes whether the fatal signals were held at each byte of standard
// output, each record write and each key wait, and what a signal held
// until each release would write then.
class HoldWatch : public TestPlatform {
 public:
  HoldWatch() {
    onCall([this](Call call, const std::string&) {
      if (call == Call::PWRITE) heldAtWrites.push_back(signalsHeld());
    });
  }
  void releaseFatalSignals() override {
    if (signalsHeld()) collectedAtRelease.push_back(collectedAtSignal());
    TestPlatform::releaseFatalSignals();
  }
  SysResult<void> writeStdout(std::span<const std::uint8_t> bytes) override {
    heldAtOutput.append(bytes.size(), signalsHeld() ? 'H' : '.');
    return TestPlatform::writeStdout(bytes);
  }
  SysResult<bool> readKeyRaw() override {
    heldAtKeyWait.push_back(signalsHeld());
    return TestPlatform::readKeyRaw();
  }

  std::string heldAtOutput;  // one letter per byte of output()
  std::vector<bool> heldAtWrites;
  std::vector<std::string> collectedAtRelease;
  std::vector<bool> heldAtKeyWait;
};

// The lines of `output` that start with `head`, each with its CR LF.
std::vector<std::string> linesStarting(const std::string& output,
                                       const std::string& head) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find("\r\n", at) + 2;
    if (output.compare(at, head.size(), head) == 0) {
      lines.push_back(output.substr(at, end - at));
    }
    at = end;
  }
  return lines;
}

// Every write of a batch of marks is held, and the batch's lines are
// collected by the release, so that a signal meanwhile acts after the
// batch and shows its lines; no byte of standard output is written while
// held, since a reader that never reads would keep the signals waiting.
void expectHeldWithTheirLines(const HoldWatch& platform,
                              const std::string& head, std::size_t writes,
                              std::size_t batches) {
  EXPECT_FALSE(platform.signalsHeld());
  EXPECT_EQ(platform.heldAtWrites, std::vector<bool>(writes, true));
  EXPECT_EQ(platform.heldAtOutput.find('H'), std::string::npos);
  std::string lines;
  for (const std::string& line : linesStarting(platform.output(), head)) {
    lines += line;
  }
  std::string collected;
  for (const std::string& batch : platform.collectedAtRelease) {
    EXPECT_TRUE(batch.starts_with(head)) << batch;
    collected += batch;
  }
  EXPECT_EQ(platform.collectedAtRelease.size(), batches);
  EXPECT_EQ(collected, lines);
}

// A base's marks are one batch.
TEST(HeldSignalTest, EachBatchOfMarksIsHeldOverItsWritesWithItsLines) {
  TempDir dir;
  testing::writeBoard(dir);
  HoldWatch platform;
  ASSERT_EQ(testing::runBoard(dir, platform), 0);
  expectHeldWithTheirLines(platform, "badmark:", 8, 2);
}

// An undo's line says the mark is taken back: a base's restores are one
// batch, held the same way.
TEST(HeldSignalTest, EachBatchOfRestoresIsHeldOverItsWritesWithItsLines) {
  TempDir dir;
  testing::writeBoard(dir);
  Options journaled;
  journaled.journal = "journal";
  TestPlatform run;
  ASSERT_EQ(testing::runBoard(dir, run, journaled), 0);
  Options undo;
  undo.undo = "journal";
  HoldWatch platform;
  ASSERT_EQ(testing::runBoard(dir, platform, undo), 0);
  expectHeldWithTheirLines(platform, "restored:", 6, 2);
}

TEST(HeldSignalTest, ARunErrorInsideAMarkLetsTheSignalsGoBeforeThePrompt) {
  TempDir dir;
  testing::writeBoard(dir);
  HoldWatch platform;
  platform.terminalIn = true;
  platform.terminalOut = true;
  platform.keys.assign(1, 'x');  // a literal here trips GCC 12 -O3 -Wrestrict
  platform.addFault(FaultRule{Call::PWRITE, "*", 2, EIO});
  EXPECT_EQ(testing::runBoard(dir, platform), 57);
  EXPECT_EQ(platform.heldAtKeyWait, std::vector<bool>{false});
  EXPECT_FALSE(platform.signalsHeld());
}

// Three batches of marks: a signal takes effect between two.
constexpr std::int32_t MESSAGES = 10000;

// A board whose every message is marked: message m stands in record m + 1
// and is named by index entry m.
void writeLongBoard(const TempDir& dir) {
  std::vector<sample::Message> messages;
  for (std::int32_t m = 1; m <= MESSAGES; ++m) {
    messages.push_back({m, "SPAMMER", "SYSOP", 0});
  }
  sample::writeBoard(dir.path(), "SPAMMER\r\n",
                     sample::makeBase(MESSAGES, messages));
}

// Runs the program in `dir`, output to "out" there, and sends `signal`
// after `delay`; the signal that ended it, or 0 when it exited first.
int runSignalled(const TempDir& dir, int signal,
                 std::chrono::microseconds delay) {
  // There before the child starts: a signal that comes before the child
  // opens it leaves it empty, as no line was shown.
  testing::writeFile(dir / "out", "");
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setsid();
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(signal, SIG_DFL);
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(BADMARK_BINARY, BADMARK_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(static_cast<useconds_t>(delay.count()));
  ::kill(pid, signal);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The message number of the last mark line of `output`; 0 when none.
// Every mark line stands whole: none is cut by the signal.
std::int32_t lastMarkShown(const std::string& output) {
  const std::size_t at = output.rfind("badmark:");
  if (at == std::string::npos) return 0;
  const std::size_t end = output.find("\r\n", at);
  if (end == std::string::npos) {
    ADD_FAILURE() << "a mark line cut short: " << output.substr(at);
    return 0;
  }
  // The line ends with the number item: its digits, then one blank.
  const std::string line = output.substr(at, end - at);
  const std::size_t digitsEnd = line.find_last_not_of(' ');
  const std::size_t digitsStart = line.find_last_of(' ', digitsEnd) + 1;
  return std::stoi(line.substr(digitsStart, digitsEnd + 1 - digitsStart));
}

TEST(HeldSignalTest, EveryMarkShownBeforeASignalIsOnDiskAndNoOther) {
  // The moments are drawn from the length of an undisturbed run.
  TempDir timing;
  writeLongBoard(timing);
  const auto runStart = std::chrono::steady_clock::now();
  ASSERT_EQ(runSignalled(timing, 0, std::chrono::seconds(0)), 0);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - runStart);
  ASSERT_EQ(lastMarkShown(testing::readFile(timing / "out")), MESSAGES);

  const int SIGNALS[] = {SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
  constexpr int TRIALS = 3;
  std::mt19937 random(16);
  std::uniform_int_distribution<long> moment(0, runTime.count());
  int cut = 0;
  for (const int signal : SIGNALS) {
    for (int trial = 0; trial < TRIALS; ++trial) {
      const std::chrono::microseconds delay(moment(random));
      SCOPED_TRACE(std::string(strsignal(signal)) + " after " +
                   std::to_string(delay.count()) + " us");
      TempDir dir;
      writeLongBoard(dir);
      const int ended = runSignalled(dir, signal, delay);
      ASSERT_TRUE(ended == signal || ended == 0) << ended;
      const std::int32_t last = lastMarkShown(testing::readFile(dir / "out"));
      if (last > 0 && last < MESSAGES) ++cut;

      const std::string index = testing::readFile(dir / "msgs.ndx");
      const std::string messages = testing::readFile(dir / "msgs");
      for (std::int32_t m = 1; m <= MESSAGES; ++m) {
        const auto entry = sample::encodeWhole(m <= last ? -(m + 1) : m + 1);
        const std::string want(entry.begin(), entry.end());
        const auto at = static_cast<std::size_t>(m);
        const bool killed =
            static_cast<std::uint8_t>(messages[(at * 128) + 120]) == 0xE2;
        if (index.substr((at - 1) * 4, 4) != want || killed != (m <= last)) {
          ADD_FAILURE() << "message " << m << " against the last line shown, "
                        << last;
          break;
        }
      }
    }
  }
  // The moments must have fallen inside the marking, not only around it.
  EXPECT_GT(cut, 0);
  RecordProperty("runs cut while marking", cut);
}

}  // namespace
}  // namespace badmark
