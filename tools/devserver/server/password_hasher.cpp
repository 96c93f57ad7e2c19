#include "tools/devserver/server/password_hasher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {

namespace asio = boost::asio;

PasswordHasher::Work PasswordHasher::real_work() { return Work{hash_password, verify_password}; }

PasswordHasher::PasswordHasher(unsigned threads, std::size_t max_jobs, Work work)
    : max_jobs_(max_jobs), work_(std::move(work)), pool_(threads) {}

PasswordHasher::~PasswordHasher() { join(); }

void PasswordHasher::join() { pool_.join(); }

namespace {

// The jobs, as coroutines that the pool runs; `work` outlives them (the hasher joins its pool first).
asio::awaitable<std::string> hash_job(const PasswordHasher::Work* work, std::string password) {
  co_return work->hash(password);
}

asio::awaitable<bool> verify_job(const PasswordHasher::Work* work, std::string password, std::string stored) {
  co_return work->verify(password, stored);
}

// Counts a job from its start to the end of the coroutine that waits for it, which at shutdown may be
// destroyed without resuming.
struct JobCount {
  explicit JobCount(std::size_t& jobs) : jobs_(jobs) { ++jobs_; }
  JobCount(const JobCount&) = delete;
  JobCount& operator=(const JobCount&) = delete;
  ~JobCount() { --jobs_; }
  std::size_t& jobs_;
};

}  // namespace

asio::awaitable<std::optional<std::string>> PasswordHasher::hash(std::string password) {
  if (full()) co_return std::nullopt;
  const JobCount count(jobs_);
  co_return co_await asio::co_spawn(pool_, hash_job(&work_, std::move(password)), asio::use_awaitable);
}

asio::awaitable<std::optional<bool>> PasswordHasher::verify(std::string password, std::string stored) {
  if (full()) co_return std::nullopt;
  const JobCount count(jobs_);
  co_return co_await asio::co_spawn(pool_, verify_job(&work_, std::move(password), std::move(stored)),
                                    asio::use_awaitable);
}

}  // namespace zv::devserver
