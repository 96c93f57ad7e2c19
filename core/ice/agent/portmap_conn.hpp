#pragma once
// The socket of a router-mapped candidate: it behaves exactly like the UDP socket it wraps, keeps the router's
// mapping alive by renewing it at half its remaining lease, and gives the mapping back when it is closed or
// dropped.
#include <atomic>
#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/ice/agent/portmap.hpp"
#include "core/net/datagram_conn.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice::portmap {

// The limit of one background release.
inline constexpr auto PORTMAP_RELEASE_LIMIT = std::chrono::milliseconds(300);
// A lease with less than this left is not renewed any more: the mapping is left to lapse.
inline constexpr auto PORTMAP_RENEW_FLOOR = std::chrono::seconds(1);

// Starts a detached task that removes the mapping within PORTMAP_RELEASE_LIMIT; its outcome is not looked at.
void release_in_background(const boost::asio::any_io_executor& executor, std::shared_ptr<runtime::Clock> clock,
                           PortMapRelease release);

// The request that renews `mapping` of `local` for its external port: the lease granted, or none.
boost::asio::awaitable<std::optional<std::uint32_t>> renew_mapping(boost::asio::any_io_executor executor,
                                                                   std::shared_ptr<runtime::Clock> clock,
                                                                   PortMapping mapping, net::SocketAddr local);

class PortMappedConn final : public net::DatagramConn, public std::enable_shared_from_this<PortMappedConn> {
 public:
  // Wraps `inner`, whose local address is the mapping's internal one, and starts renewing the mapping.
  static std::shared_ptr<PortMappedConn> create(boost::asio::any_io_executor executor,
                                                std::shared_ptr<runtime::Clock> clock,
                                                std::shared_ptr<net::DatagramConn> inner, PortMapping mapping);
  // A drop without close stops the renewal and releases the mapping all the same.
  ~PortMappedConn() override;

  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                             net::SocketAddr target) override;
  boost::asio::awaitable<net::IoResult<void>> send_batch_to(std::span<const std::span<const std::uint8_t>> datagrams,
                                                            net::SocketAddr target) override;
  // The socket's own address, not the external one.
  net::IoResult<net::SocketAddr> local_addr() const override;
  std::optional<net::SocketAddr> remote_addr() const override;
  // Closes the socket, then (the first time only) stops the renewal and starts the release; the socket's result.
  boost::asio::awaitable<net::IoResult<void>> close() override;

  const PortMapping& mapping() const { return mapping_; }
  const std::shared_ptr<net::DatagramConn>& inner() const { return inner_; }

 private:
  PortMappedConn(boost::asio::any_io_executor executor, std::shared_ptr<runtime::Clock> clock,
                 std::shared_ptr<net::DatagramConn> inner, PortMapping mapping);
  void give_back();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<runtime::Clock> clock_;
  std::shared_ptr<net::DatagramConn> inner_;
  const PortMapping mapping_;
  runtime::TaskHandle renewal_;
  std::atomic<bool> released_{false};
};

}  // namespace zv::ice::portmap
