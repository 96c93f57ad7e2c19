#pragma once
// One command of the remote terminal as a child process: in a process group of its own, standard input from
// /dev/null, both output streams read while it runs and kept only up to a cap (a command that prints without end
// cannot fill the host's memory), stopped at a time limit (SIGTERM to the group, then SIGKILL).
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zv::app::host_tools {

struct ShellProcessLimits {
  std::chrono::milliseconds timeLimit{15000};
  // After SIGTERM, how long the group has before SIGKILL.
  std::chrono::milliseconds killGrace{1000};
  // After the command ended, how long the streams may take to reach their end (a background job may hold them).
  std::chrono::milliseconds readerWait{1500};
  // Bytes kept from the start of each stream, and from the end of one that went past that.
  std::size_t headBytes = 512 * 1024;
  std::size_t tailBytes = 8 * 1024;
};

// What a stream gave: its first bytes and, past the cap, its last ones.
struct CappedOutput {
  std::string head;
  std::string tail;
  bool overflowed = false;
  // Whether the stream reached its end in time; one that did not counts as empty.
  bool finished = false;

  void append(const char* data, std::size_t size, const ShellProcessLimits& limits);
};

struct ShellProcessResult {
  std::optional<std::string> launchError;
  CappedOutput out;
  CappedOutput err;
  // Exit status, or 128 plus the signal's number for a command ended by a signal.
  int exitCode = -1;
  bool timedOut = false;
};

struct ShellProcessSpec {
  std::vector<std::string> argv;
  std::string workingDirectory;
  std::vector<std::string> environment;  // NAME=value
};

// Blocks until the command ended and its streams were read (or the reader wait ran out). A stop request ends the
// group at once.
ShellProcessResult runShellProcess(const ShellProcessSpec& spec, const ShellProcessLimits& limits,
                                   std::stop_token stop = {});

}  // namespace zv::app::host_tools
