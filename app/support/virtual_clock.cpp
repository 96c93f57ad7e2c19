#include "app/support/virtual_clock.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include "app/support/task.hpp"

namespace zv::app::support {
namespace {
VirtualClock* g_clock = nullptr;
}  // namespace

VirtualClock::VirtualClock() { g_clock = this; }

VirtualClock::~VirtualClock() {
  // A sleeper left behind would wait for a clock that is gone: end its sleep as a cancellation would. Sleeps
  // begun from here on use real timers.
  g_clock = nullptr;
  while (!sleepers_.empty()) sleepers_.begin()->second->wakeNow();
}

VirtualClock* VirtualClock::current() { return g_clock; }

void VirtualClock::add(Sleep* sleep, std::chrono::milliseconds duration) {
  sleepers_.emplace(std::make_pair(now_ + std::max(duration, std::chrono::milliseconds(0)), order_++), sleep);
}

void VirtualClock::remove(Sleep* sleep) {
  std::erase_if(sleepers_, [&](const auto& entry) { return entry.second == sleep; });
}

void VirtualClock::advance(std::chrono::milliseconds by) {
  advanceUntil([] { return false; }, std::max(by, std::chrono::milliseconds(0)));
}

bool VirtualClock::wakeNext(std::chrono::milliseconds until) {
  runQueuedEvents();
  if (sleepers_.empty() || sleepers_.begin()->first.first > until) return false;
  const auto [end, sleep] = *sleepers_.begin();
  now_ = end.first;
  sleep->wakeNow();  // removes itself
  runQueuedEvents();
  return true;
}

void VirtualClock::runQueuedEvents() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace zv::app::support
