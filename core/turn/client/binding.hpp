#pragma once
// Channel bindings of one allocation, one per peer socket address. A number is never handed out again while a
// binding holds it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/clock.hpp"

namespace zv::turn::client {

enum class BindingState : std::uint8_t { Idle = 0, Request = 1, Ready = 2, Refresh = 3, Failed = 4 };

struct Binding {
  std::uint16_t number = 0;
  BindingState st = BindingState::Idle;
  net::SocketAddr addr;
  runtime::Clock::TimePoint refreshed_at{};
};

// Thread-safe; its lock is held only for table work. Lookups return copies.
class BindingManager {
 public:
  // A new Idle binding for addr with the next free number (after 0x7FFF comes 0x4000 again, skipping numbers
  // in use); none when all 16384 numbers are bound.
  std::optional<Binding> create(const net::SocketAddr& addr, runtime::Clock::TimePoint now);
  std::optional<Binding> find_by_addr(const net::SocketAddr& addr) const;
  std::optional<Binding> find_by_number(std::uint16_t number) const;
  // Changes the binding of addr, when there is one; false otherwise.
  bool update(const net::SocketAddr& addr, BindingState st, std::optional<runtime::Clock::TimePoint> refreshed_at = {});
  bool delete_by_addr(const net::SocketAddr& addr);
  std::size_t size() const;

 private:
  struct AddrHash {
    std::size_t operator()(const net::SocketAddr& addr) const {
      return std::hash<boost::asio::ip::address>{}(addr.ip) * 31 + addr.port;
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint16_t, net::SocketAddr> by_number_;
  std::unordered_map<net::SocketAddr, Binding, AddrHash> by_addr_;
  std::uint16_t next_ = 0x4000;
};

}  // namespace zv::turn::client
