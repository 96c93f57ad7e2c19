#include "core/turn/client/permission.hpp"

namespace zv::turn::client {

PermState Permission::state() const {
  switch (st_.load(std::memory_order_acquire)) {
    case 0: return PermState::Idle;
    case 1: return PermState::Permitted;
    default: return PermState::Forbidden;
  }
}

std::shared_ptr<Permission> PermissionMap::find_or_create(const net::SocketAddr& addr) {
  std::lock_guard lock(mutex_);
  auto& slot = map_[addr.ip];
  if (!slot) slot = std::make_shared<Permission>();
  return slot;
}

std::shared_ptr<Permission> PermissionMap::find(const net::SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  auto it = map_.find(addr.ip);
  return it == map_.end() ? nullptr : it->second;
}

void PermissionMap::remove(const net::SocketAddr& addr) {
  std::lock_guard lock(mutex_);
  map_.erase(addr.ip);
}

std::vector<net::SocketAddr> PermissionMap::addrs() const {
  std::vector<net::SocketAddr> out;
  std::lock_guard lock(mutex_);
  for (const auto& [ip, permission] : map_) {
    if (permission->state() == PermState::Permitted) out.push_back(net::SocketAddr{ip, 0});
  }
  return out;
}

}  // namespace zv::turn::client
