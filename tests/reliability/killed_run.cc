/*
 * Forks a child that runs the board and kills itself from its platform's call hook, while the
 * parent turns the wait status into the result.
 */
#include "reliability/killed_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace badmark::testing {

int runKilledAt(const TempDir& dir, std::size_t callNumber,
                const Options& options) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    TestPlatform platform;
    std::size_t seen = 0;
    platform.onCall([&](Call, const std::string&) {
      // Calls count from 1; SIGKILL cannot be caught.
      if (++seen == callNumber) ::raise(SIGKILL);
    });
    ::_exit(runBoard(dir, platform, options));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace badmark::testing
