// Runs the built program; kept apart from the file helpers so that builds
// without the program (the fuzz targets) can use those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/files.h"

namespace badmark::testing {

namespace {

// Reads both pipes side by side until each has ended. Reading one to its end first could hang: the
// child would block on the other once that pipe was full.
void drain(int out, int err, ProgramRun& run) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char chunk[4096];
  while (open > 0) {
    // A poll cut short by a signal is simply tried again.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a hang-up must lead to the read that returns 0 and ends
      // this pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n <= 0) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.output : run.errors)
          .append(chunk, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

// A child that cannot enter `dir` ends with 126 and one that cannot exec with 127, so both come
// back as exit statuses, not exceptions.
ProgramRun runBinary(const std::string& binary, const std::string& dir,
                     const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // A session of its own, with no controlling terminal, as under cron.
    setsid();
    const int devNull = ::open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    // execv wants writable strings, hence the copies. It runs after the chdir, so a relative
    // `binary` is looked up from `dir`.
    std::string path = binary;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, the pipes would never report their end and drain would not
  // return.
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  // Before waitpid, since a child stuck on a full pipe would never exit.
  drain(out[0], err[0], run);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

ProgramRun runProgram(const std::string& dir,
                      const std::vector<std::string>& args) {
  return runBinary(BADMARK_BINARY, dir, args);
}

ProgramRun runWithOutputPipe(const std::string& dir,
                             const std::function<void()>& inChild,
                             bool readOutput) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  // Closed before the fork, so the child does not inherit a read end either.
  if (!readOutput) close(out[0]);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Runs before the redirections and the chdir, so it still sees the test's own streams and
    // directory. What it sets has to survive an exec, as an ignored signal does and a handler does
    // not.
    inChild();
    const int devNull = ::open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(out[1], 1);
    if (readOutput) close(out[0]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(BADMARK_BINARY, BADMARK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  ProgramRun run;
  if (readOutput) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) {
      run.output.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

int awaitEnd(int pid, int seconds) {
  // A process descriptor turns readable when its process ends, which lets poll wait with a limit.
  // If none can be had, the waitpid below waits without one.
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    // Only 0 means the time ran out. The failure recorded does not stop the function, so the child
    // is still killed and reaped, and the status returned shows SIGKILL.
    if (::poll(&ended, 1, seconds * 1000) == 0) {
      ADD_FAILURE() << "still running after " << seconds << " s";
      ::kill(pid, SIGKILL);
    }
    ::close(handle);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

}  // namespace badmark::testing
