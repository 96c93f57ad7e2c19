#include "app/platform/screen_capture/slice_workers.hpp"

#include <pthread.h>

namespace zv::app::platform {

SliceWorkers::SliceWorkers(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

SliceWorkers::~SliceWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void SliceWorkers::run(int slices, const std::function<void(int)>& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    slices_ = slices;
    next_ = 0;
    unfinished_ = slices;
    ++generation_;
  }
  start_.notify_all();
  runSlices();
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return unfinished_ == 0; });
  job_ = nullptr;
}

// Takes slices until none is left.
void SliceWorkers::runSlices() {
  for (;;) {
    int slice;
    const std::function<void(int)>* job;
    {
      std::lock_guard lock(mutex_);
      if (!job_ || next_ >= slices_) return;
      slice = next_++;
      job = job_;
    }
    (*job)(slice);
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) done_.notify_one();
  }
}

void SliceWorkers::work() {
  pthread_setname_np(pthread_self(), "zv-convert");
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    runSlices();
  }
}

}  // namespace zv::app::platform
