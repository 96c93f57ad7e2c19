#pragma once
// An aiortc script (Debian's python3-aiortc, run with /usr/bin/python3) as a child process inside a network
// namespace, signalled over its standard input and output: each description is its lines followed by a line
// holding one dot (header only, for tests and benchmarks).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::rtc::testing {

// The framing on the script's side; a script starts with it.
inline constexpr std::string_view kAiortcFraming = R"py(
import asyncio, sys, time
from aiortc import RTCPeerConnection, RTCSessionDescription

def write_description(sdp):
    sys.stdout.write(sdp.replace("\r\n", "\n").rstrip("\n") + "\n.\n")
    sys.stdout.flush()

async def read_description(loop):
    lines = []
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line or line.strip() == ".":
            return "\r\n".join(lines) + "\r\n"
        lines.append(line.rstrip("\r\n"))
)py";

class AiortcProcess {
 public:
  AiortcProcess() = default;
  AiortcProcess(const AiortcProcess&) = delete;
  AiortcProcess& operator=(const AiortcProcess&) = delete;

  // Writes kAiortcFraming + body to a file of its own and runs it in ns with args; empty, or what failed.
  std::string start(const std::string& ns, std::string_view body, const std::vector<std::string>& args) {
    static int serial = 0;
    script_ = std::filesystem::temp_directory_path() /
              ("zv-rtc-aiortc-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".py");
    std::ofstream(script_) << kAiortcFraming << body;
    std::vector<std::string> argv = {"ip", "netns", "exec", ns, "/usr/bin/python3", script_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (auto& a : argv) c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return "pipe failed";
    pid_ = fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execv("/usr/sbin/ip", c_argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    return {};
  }

  ~AiortcProcess() {
    if (in_) fclose(in_);  // a script ends when its input does
    if (out_) fclose(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!script_.empty()) std::filesystem::remove(script_);
  }

  void send_description(const std::string& sdp) {
    std::string text;
    for (char c : sdp) {
      if (c != '\r') text += c;
    }
    fputs((text + ".\n").c_str(), in_);
    fflush(in_);
  }

  // One line of text to the script (a command of its own).
  void send_line(const std::string& line) {
    fputs((line + "\n").c_str(), in_);
    fflush(in_);
  }

  // The next description, or none when the script ended first.
  std::optional<std::string> read_description() {
    std::string sdp;
    while (auto line = read_line()) {
      if (*line == ".") return sdp;
      sdp += *line + "\r\n";
    }
    return std::nullopt;
  }

  // The next line without its end, or none at the end of the output.
  std::optional<std::string> read_line() {
    char buf[4096];
    if (!fgets(buf, sizeof buf, out_)) return std::nullopt;
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

 private:
  std::filesystem::path script_;
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace zv::rtc::testing
