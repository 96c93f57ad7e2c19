#include "app/platform/testing/child_process_test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace zv::app::platform::testing {

std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}


ChildProcess::ChildProcess(std::vector<std::string> args, std::vector<std::string> extraEnv, int keepFd,
                           const std::string& input, const std::string& logFile) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());  // earlier entries win: getenv takes the first match
  envp.push_back(nullptr);
  int stdinPipe[2] = {-1, -1};
  if (!input.empty()) {
    if (pipe2(stdinPipe, O_CLOEXEC) != 0) return;
    const bool written = write(stdinPipe[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(stdinPipe[1]);
    if (!written) {
      close(stdinPipe[0]);
      return;
    }
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    if (stdinPipe[0] >= 0) close(stdinPipe[0]);
    return;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent) {
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      const int log = logFile.empty() ? null : open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (null >= 0) {
        dup2(stdinPipe[0] >= 0 ? stdinPipe[0] : null, 0);
        dup2(log >= 0 ? log : null, 1);
        dup2(log >= 0 ? log : null, 2);
      }
      if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
      execve(argv[0], argv.data(), envp.data());
    }
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  if (stdinPipe[0] >= 0) close(stdinPipe[0]);
  int error = 0;
  const bool failed = pid_ > 0 && read(report[0], &error, sizeof error) == sizeof error;
  close(report[0]);
  if (pid_ < 0 || failed) {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

namespace {

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || status_) return;
  kill(pid_, SIGTERM);
  // A child that does not end on it (a compositor busy in a loop) is killed after a while.
  if (waitForExit(10000)) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool ChildProcess::running() const {
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  status_ = exitCode(status);
  return false;
}

std::optional<int> ChildProcess::waitForExit(int limitMs) {
  for (int waited = 0; running() && waited < limitMs; waited += 10) usleep(10'000);
  return status_;
}

}  // namespace zv::app::platform::testing
