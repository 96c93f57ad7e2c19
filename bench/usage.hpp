#pragma once
// What a benchmark reports beside its speed: the CPU seconds a stack used (the process's, a thread's, each named
// thread's) and the peak of its resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zv::bench {

// User and system seconds of this process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
inline double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts the process's peak resident set over from what it holds now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A size line of a process's status ("VmHWM:", "VmRSS:"; process "self" or an id), in MiB; 0 when not there.
inline double status_mib(const std::string& wanted, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
  }
  return 0;
}

// CPU seconds (user + system) of this process's threads, summed by thread name, from /proc/self/task. A thread
// that ended is not in it.
inline std::map<std::string, double> thread_cpu_seconds() {
  std::map<std::string, double> out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "tid (name) state ..." where the name may hold spaces and parentheses; utime and stime are fields 14, 15.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) continue;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    if (fields.size() < 13) continue;
    out[text.substr(open + 1, close - open - 1)] += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  }
  return out;
}

// The process's peak resident set since the start or the last reset, in MiB.
inline double peak_rss_mib() { return status_mib("VmHWM:"); }

}  // namespace zv::bench
