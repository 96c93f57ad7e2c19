#include "core/ice/agent/portmap_conn.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/ice/agent/portmap_natpmp_pcp.hpp"
#include "core/ice/agent/portmap_upnp.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using runtime::Clock;

asio::awaitable<void> release_within_limit(asio::any_io_executor executor, std::shared_ptr<Clock> clock,
                                           PortMapRelease release) {
  co_await (delete_port_mapping(executor, clock, std::move(release)) || clock->sleep_for(PORTMAP_RELEASE_LIMIT));
}

// Renews at half the remaining lease, after a success and after a failure alike, until too little is left.
asio::awaitable<void> keep_mapping(asio::any_io_executor executor, std::shared_ptr<Clock> clock, PortMapping mapping,
                                   net::SocketAddr local) {
  auto expiry = clock->monotonic() + std::chrono::seconds(mapping.lifetime_secs);
  for (;;) {
    const auto wait = (expiry - clock->monotonic()) / 2;
    if (wait < PORTMAP_RENEW_FLOOR) co_return;
    co_await clock->sleep_for(wait);
    if (const auto granted = co_await renew_mapping(executor, clock, mapping, local)) {
      expiry = clock->monotonic() + std::chrono::seconds(*granted);
    }
  }
}

}  // namespace

void release_in_background(const asio::any_io_executor& executor, std::shared_ptr<Clock> clock,
                           PortMapRelease release) {
  runtime::spawn(executor, release_within_limit(executor, std::move(clock), std::move(release)), "portmap release");
}

asio::awaitable<std::optional<std::uint32_t>> renew_mapping(asio::any_io_executor executor,
                                                            std::shared_ptr<Clock> clock, PortMapping mapping,
                                                            net::SocketAddr local) {
  if (const auto* upnp = std::get_if<UpnpIgdProtocol>(&mapping.protocol)) {
    if (!local.ip.is_v4()) co_return std::nullopt;
    const auto granted = co_await upnp_renew_mapping(std::move(executor), std::move(clock), upnp->service,
                                                     local.ip.to_v4(), local.port, mapping.external_port);
    co_return granted ? std::optional<std::uint32_t>(*granted) : std::nullopt;
  }
  co_return co_await renew_natpmp_pcp_mapping(std::move(executor), std::move(clock), mapping.release,
                                              mapping.external_port);
}

std::shared_ptr<PortMappedConn> PortMappedConn::create(asio::any_io_executor executor, std::shared_ptr<Clock> clock,
                                                       std::shared_ptr<net::DatagramConn> inner,
                                                       PortMapping mapping) {
  std::shared_ptr<PortMappedConn> conn(
      new PortMappedConn(std::move(executor), std::move(clock), std::move(inner), std::move(mapping)));
  if (const auto local = conn->inner_->local_addr(); local && conn->mapping_.lifetime_secs > 0) {
    conn->renewal_ = runtime::spawn(conn->executor_, keep_mapping(conn->executor_, conn->clock_, conn->mapping_, *local),
                                    "portmap renewal");
  }
  return conn;
}

PortMappedConn::PortMappedConn(asio::any_io_executor executor, std::shared_ptr<Clock> clock,
                               std::shared_ptr<net::DatagramConn> inner, PortMapping mapping)
    : executor_(std::move(executor)), clock_(std::move(clock)), inner_(std::move(inner)), mapping_(std::move(mapping)) {}

PortMappedConn::~PortMappedConn() { give_back(); }

void PortMappedConn::give_back() {
  if (released_.exchange(true)) return;
  renewal_.abort();
  release_in_background(executor_, clock_, mapping_.release);
}

asio::awaitable<net::IoResult<void>> PortMappedConn::connect(net::SocketAddr addr) { return inner_->connect(addr); }

asio::awaitable<net::IoResult<std::size_t>> PortMappedConn::recv(std::span<std::uint8_t> buffer) {
  return inner_->recv(buffer);
}

asio::awaitable<net::IoResult<net::Received>> PortMappedConn::recv_from(std::span<std::uint8_t> buffer) {
  return inner_->recv_from(buffer);
}

asio::awaitable<net::IoResult<std::size_t>> PortMappedConn::send(std::span<const std::uint8_t> bytes) {
  return inner_->send(bytes);
}

asio::awaitable<net::IoResult<std::size_t>> PortMappedConn::send_to(std::span<const std::uint8_t> bytes,
                                                                    net::SocketAddr target) {
  return inner_->send_to(bytes, target);
}

asio::awaitable<net::IoResult<void>> PortMappedConn::send_batch_to(
    std::span<const std::span<const std::uint8_t>> datagrams, net::SocketAddr target) {
  return inner_->send_batch_to(datagrams, target);
}

net::IoResult<net::SocketAddr> PortMappedConn::local_addr() const { return inner_->local_addr(); }

std::optional<net::SocketAddr> PortMappedConn::remote_addr() const { return inner_->remote_addr(); }

asio::awaitable<net::IoResult<void>> PortMappedConn::close() {
  const auto self = shared_from_this();
  auto closed = co_await self->inner_->close();
  self->give_back();
  co_return closed;
}

}  // namespace zv::ice::portmap
