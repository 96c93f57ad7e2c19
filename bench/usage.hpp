#pragma once
// What a benchmark reports beside its speed: the CPU seconds a stack used and the peak of its resident memory.
#include <sys/resource.h>

#include <fstream>
#include <string>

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

// The process's peak resident set since the start or the last reset, in MiB.
inline double peak_rss_mib() { return status_mib("VmHWM:"); }

}  // namespace zv::bench
