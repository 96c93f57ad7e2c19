#pragma once
// Permissions of one allocation, one per peer IP address (all ports of an IP share it).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/async_mutex.hpp"

namespace zv::turn::client {

enum class PermState : std::uint8_t { Idle = 0, Permitted = 1, Forbidden = 2 };

struct Permission {
  // Serialises CreatePermission attempts for the IP.
  runtime::AsyncMutex lock;

  PermState state() const;
  void set_state(PermState state) { st_.store(static_cast<std::uint8_t>(state), std::memory_order_release); }

 private:
  std::atomic<std::uint8_t> st_{0};
};

// Thread-safe; its lock is held only for table work.
class PermissionMap {
 public:
  // The permission of addr's IP, created Idle when there is none.
  std::shared_ptr<Permission> find_or_create(const net::SocketAddr& addr);
  std::shared_ptr<Permission> find(const net::SocketAddr& addr) const;
  void remove(const net::SocketAddr& addr);
  // The IPs whose permission is Permitted, each with port 0.
  std::vector<net::SocketAddr> addrs() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<boost::asio::ip::address, std::shared_ptr<Permission>> map_;
};

}  // namespace zv::turn::client
