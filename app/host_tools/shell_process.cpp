#include "app/host_tools/shell_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>

#include "app/host_tools/unique_fd.hpp"

namespace zv::app::host_tools {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollStep = std::chrono::milliseconds(30);

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
  static std::optional<Pipe> open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  }
};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> p;
  p.reserve(texts.size() + 1);
  for (const auto& t : texts) p.push_back(const_cast<char*>(t.c_str()));
  p.push_back(nullptr);
  return p;
}

// Starts the child; its pid, or the error's text.
std::expected<pid_t, std::string> spawn(const ShellProcessSpec& spec, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, spec.workingDirectory.c_str());
  // A group of its own, so that a stop reaches what the command started; signals at their defaults.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  auto argv = pointers(spec.argv);
  auto envp = pointers(spec.environment);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return pid;
}

// Reads what is there from the open streams, waiting up to timeout; a stream at its end is closed.
void readStreams(UniqueFd& out, UniqueFd& err, ShellProcessResult& result, const ShellProcessLimits& limits,
                 Clock::duration timeout) {
  pollfd fds[2];
  int n = 0;
  if (out) fds[n++] = {out.get(), POLLIN, 0};
  if (err) fds[n++] = {err.get(), POLLIN, 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  if (n == 0) {
    if (ms > 0) ::poll(nullptr, 0, static_cast<int>(ms));
    return;
  }
  if (::poll(fds, n, static_cast<int>(std::max<std::int64_t>(ms, 0))) <= 0) return;
  char buffer[65536];
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const bool isOut = out && fds[i].fd == out.get();
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    CappedOutput& target = isOut ? result.out : result.err;
    if (got <= 0) {
      target.finished = true;
      (isOut ? out : err).reset();
      continue;
    }
    target.append(buffer, static_cast<std::size_t>(got), limits);
  }
}

}  // namespace

void CappedOutput::append(const char* data, std::size_t size, const ShellProcessLimits& limits) {
  const std::size_t intoHead = std::min(size, limits.headBytes - std::min(limits.headBytes, head.size()));
  head.append(data, intoHead);
  if (intoHead == size) return;
  overflowed = true;
  tail.append(data + intoHead, size - intoHead);
  if (tail.size() > limits.tailBytes) tail.erase(0, tail.size() - limits.tailBytes);
}

ShellProcessResult runShellProcess(const ShellProcessSpec& spec, const ShellProcessLimits& limits,
                                   std::stop_token stop) {
  ShellProcessResult result;
  auto outPipe = Pipe::open();
  auto errPipe = Pipe::open();
  if (!outPipe || !errPipe) {
    result.launchError = std::strerror(errno);
    return result;
  }
  auto pid = spawn(spec, outPipe->write.get(), errPipe->write.get());
  outPipe->write.reset();
  errPipe->write.reset();
  if (!pid) {
    result.launchError = pid.error();
    return result;
  }
  UniqueFd& out = outPipe->read;
  UniqueFd& err = errPipe->read;

  const auto deadline = Clock::now() + limits.timeLimit;
  std::optional<Clock::time_point> killAt;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(*pid, &status, WNOHANG);
    if (done == *pid || (done < 0 && errno != EINTR)) break;
    const auto now = Clock::now();
    if (stop.stop_requested()) {
      ::kill(-*pid, SIGKILL);
    } else if (!result.timedOut && now >= deadline) {
      result.timedOut = true;
      ::kill(-*pid, SIGTERM);
      killAt = now + limits.killGrace;
    } else if (killAt && now >= *killAt) {
      ::kill(-*pid, SIGKILL);
      killAt.reset();
    }
    readStreams(out, err, result, limits, kPollStep);
  }
  result.exitCode = exitCodeOf(status);

  const auto readersDue = Clock::now() + limits.readerWait;
  while ((out || err) && !stop.stop_requested()) {
    const auto left = readersDue - Clock::now();
    if (left <= Clock::duration::zero()) break;
    readStreams(out, err, result, limits, std::min<Clock::duration>(left, kPollStep));
  }
  // A stream still open belongs to a job the command left behind; what it gave is dropped.
  if (!result.out.finished) result.out = {};
  if (!result.err.finished) result.err = {};
  return result;
}

}  // namespace zv::app::host_tools
