#pragma once
// A few threads that run one job over slices of rows together with the calling thread, and wait for all of them:
// the conversion of a captured picture spread over the cores. The threads live as long as the object.
// run() is called by one thread at a time.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zv::app::platform {

class SliceWorkers {
 public:
  // threads in all, the caller's included.
  explicit SliceWorkers(int threads);
  ~SliceWorkers();
  SliceWorkers(const SliceWorkers&) = delete;
  SliceWorkers& operator=(const SliceWorkers&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // Runs job(i) for every i in [0, slices) spread over the threads; returns when all ran.
  void run(int slices, const std::function<void(int)>& job);

 private:
  void work();
  void runSlices();

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  int slices_ = 0;
  int next_ = 0;
  int unfinished_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace zv::app::platform
