#pragma once
// A child process for tests: started with extra environment, ended with SIGTERM by the destructor (SIGKILL when
// it is still there 10 s later), and killed with the thread that started it when the test crashes
// (PR_SET_PDEATHSIG).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zv::app::platform::testing {

// What a shell command printed on its standard output.
std::string outputOf(const std::string& command);

class ChildProcess {
 public:
  // keepFd: a descriptor the child inherits (-1 for none); every other is closed on exec. input: what the child
  // reads on its standard input (/dev/null when empty); at most a pipe's buffer. logFile: where its output goes
  // (/dev/null when empty).
  ChildProcess(std::vector<std::string> args, std::vector<std::string> extraEnv = {}, int keepFd = -1,
               const std::string& input = {}, const std::string& logFile = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() const;
  pid_t pid() const { return pid_; }
  // Waits up to limitMs for the child to end: its exit code, or 128 + the signal that ended it; none while it
  // still runs.
  std::optional<int> waitForExit(int limitMs);

 private:
  pid_t pid_ = 0;
  mutable std::optional<int> status_;
};

}  // namespace zv::app::platform::testing
