#pragma once
// Password hashing and checking on worker threads of its own, so that the thread that serves every other
// request never waits for one. At most `max_jobs` hashes wait or run at a time; beyond that a call is
// refused at once, and the caller answers "busy". Call from one thread (the server's); the results come
// back on the caller's executor.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zv::devserver {

class PasswordHasher {
 public:
  // What a job computes: the real hash by default; tests put in cheap or gated stand-ins.
  struct Work {
    std::function<std::string(std::string_view password)> hash;
    std::function<bool(std::string_view password, std::string_view stored)> verify;
  };
  static Work real_work();

  PasswordHasher(unsigned threads, std::size_t max_jobs, Work work = real_work());
  // Waits for the jobs that were started; see join().
  ~PasswordHasher();

  // None when max_jobs jobs are already queued or running.
  boost::asio::awaitable<std::optional<std::string>> hash(std::string password);
  boost::asio::awaitable<std::optional<bool>> verify(std::string password, std::string stored);

  // True while max_jobs jobs are queued or running: a caller checks before it uses up anything that a
  // refused job would lose (a one-time code, for instance).
  bool full() const { return jobs_ >= max_jobs_; }

  // Runs the queued jobs to their end and stops the threads. The owner calls it before the executor that
  // waits for results goes away, so that no result is handed to an executor that no longer exists.
  void join();

 private:
  std::size_t max_jobs_;
  std::size_t jobs_ = 0;
  Work work_;
  boost::asio::thread_pool pool_;
};

}  // namespace zv::devserver
