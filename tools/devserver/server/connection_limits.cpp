#include "tools/devserver/server/connection_limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace zv::devserver {

ConnectionLimits::Slot::Slot(ConnectionLimits* limits, std::string client)
    : limits_(limits), client_(std::move(client)) {}

ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), client_(std::move(other.client_)) {}

ConnectionLimits::Slot::~Slot() {
  if (limits_) limits_->release(client_);
}

ConnectionLimits::ConnectionLimits(std::size_t max_total, std::size_t max_per_client)
    : max_total_(max_total), max_per_client_(std::max<std::size_t>(max_per_client, 1)) {}

std::optional<ConnectionLimits::Slot> ConnectionLimits::admit(const std::string& client) {
  if (full()) return std::nullopt;
  std::size_t& mine = per_client_[client];
  if (mine >= max_per_client_) return std::nullopt;
  ++mine;
  ++total_;
  return Slot(this, client);
}

void ConnectionLimits::release(const std::string& client) {
  --total_;
  if (const auto it = per_client_.find(client); it != per_client_.end() && --it->second == 0) per_client_.erase(it);
  if (on_release) on_release();
}

std::size_t connections_for_descriptor_limit(std::size_t reserve) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  return std::max<std::size_t>(descriptors > reserve ? descriptors - reserve : 0, 8);
}

}  // namespace zv::devserver
