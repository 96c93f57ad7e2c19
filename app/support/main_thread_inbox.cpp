#include "app/support/main_thread_inbox.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QSocketNotifier>

namespace zv::app::support {

MainThreadInbox::MainThreadInbox() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) {
    // Without it no callback could ever reach the application's state: nothing sensible can go on.
    std::perror("zvremote: eventfd for the main-thread inbox");
    std::abort();
  }
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
}

MainThreadInbox::~MainThreadInbox() {
  notifier_.reset();
  ::close(fd_);
}

void MainThreadInbox::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  const std::uint64_t one = 1;
  // Fails only when the counter would overflow, and then a wake-up is pending anyway.
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void MainThreadInbox::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
  // Only what is queued now: posters that never pause must not keep the event loop from everything else (what
  // they add meanwhile has woken the notifier again). One at a time: a function may run a nested event loop
  // that drains too, and the order must hold across both.
  std::size_t batch = 0;
  {
    std::lock_guard lock(mutex_);
    batch = queue_.size();
  }
  for (; batch > 0; --batch) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

}  // namespace zv::app::support
