#include "core/turn/client/binding.hpp"

#include "core/turn/proto/chandata.hpp"

namespace zv::turn::client {
namespace {

constexpr std::size_t kNumbers = proto::kMaxChannelNumber - proto::kMinChannelNumber + 1;

std::uint16_t after(std::uint16_t number) {
  return number == proto::kMaxChannelNumber ? proto::kMinChannelNumber : static_cast<std::uint16_t>(number + 1);
}

}  // namespace

std::optional<Binding> BindingManager::create(const net::SocketAddr& addr, runtime::Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  if (by_number_.size() >= kNumbers) return std::nullopt;
  while (by_number_.contains(next_)) next_ = after(next_);
  if (auto old = by_addr_.find(addr); old != by_addr_.end()) by_number_.erase(old->second.number);
  Binding binding{next_, BindingState::Idle, addr, now};
  next_ = after(next_);
  by_number_[binding.number] = addr;
  by_addr_[addr] = binding;
  return binding;
}

std::optional<Binding> BindingManager::find_by_addr(const net::SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  auto it = by_addr_.find(addr);
  if (it == by_addr_.end()) return std::nullopt;
  return it->second;
}

std::optional<Binding> BindingManager::find_by_number(std::uint16_t number) const {
  std::lock_guard lock(mutex_);
  auto it = by_number_.find(number);
  if (it == by_number_.end()) return std::nullopt;
  return by_addr_.at(it->second);
}

bool BindingManager::update(const net::SocketAddr& addr, BindingState st,
                            std::optional<runtime::Clock::TimePoint> refreshed_at) {
  std::lock_guard lock(mutex_);
  auto it = by_addr_.find(addr);
  if (it == by_addr_.end()) return false;
  it->second.st = st;
  if (refreshed_at) it->second.refreshed_at = *refreshed_at;
  return true;
}

bool BindingManager::delete_by_addr(const net::SocketAddr& addr) {
  std::lock_guard lock(mutex_);
  auto it = by_addr_.find(addr);
  if (it == by_addr_.end()) return false;
  by_number_.erase(it->second.number);
  by_addr_.erase(it);
  return true;
}

std::size_t BindingManager::size() const {
  std::lock_guard lock(mutex_);
  return by_addr_.size();
}

}  // namespace zv::turn::client
