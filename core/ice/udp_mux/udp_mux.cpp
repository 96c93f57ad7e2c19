#include "core/ice/udp_mux/udp_mux.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "core/stun/message.hpp"

namespace zv::ice {
namespace {

namespace asio = boost::asio;
namespace trace = runtime::trace;

constexpr std::string_view kModule = "ice::udp_mux";

std::unexpected<net::IoError> closed_connection() {
  return std::unexpected(net::IoError{net::IoErrorKind::ConnectionAborted, "use of closed network connection"});
}

std::unexpected<net::IoError> not_applicable() {
  return std::unexpected(net::IoError{net::IoErrorKind::Other, "Not applicable"});
}

// The form a target takes on the socket: an IPv4 address is written IPv4-mapped on an IPv6 socket.
net::SocketAddr on_socket(const net::SocketAddr& target, const net::SocketAddr& local) {
  if (!target.ip.is_v4() || !local.ip.is_v6()) return target;
  return net::SocketAddr{asio::ip::make_address_v6(asio::ip::v4_mapped, target.ip.to_v4()), target.port};
}

// The local fragment a STUN message names in its USERNAME ("local:remote"), or none (logged through warnings:
// anyone can send such a datagram).
std::optional<std::string> local_ufrag(std::span<const std::uint8_t> bytes, const net::SocketAddr& from,
                                       trace::WarningLimiter& warnings) {
  const std::string source = net::addr_text(from);
  auto message = stun::Message::decode(bytes);
  if (!message) {
    warnings.warn(kModule, fmt::format("Failed to handle decode ICE from {}: {}", source, message.error().text()),
                  source);
    return std::nullopt;
  }
  auto value = message->get(stun::AttrType::Username);
  if (!value) {
    warnings.warn(kModule, fmt::format("No username attribute in STUN message from {}", source), source);
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
  if (!text::is_valid_utf8(text)) {
    warnings.warn(kModule,
                  fmt::format("Failed to decode USERNAME from STUN message as UTF-8: {}", trace::received(text)),
                  source);
    return std::nullopt;
  }
  return std::string(text.substr(0, text.find(':')));
}

bool looks_like_stun(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && bytes[4] == 0x21 && bytes[5] == 0x12 && bytes[6] == 0xA4 && bytes[7] == 0x42;
}

}  // namespace

UDPMuxConn::UDPMuxConn(std::string key, std::weak_ptr<UDPMuxDefault> mux, net::SocketAddr local)
    : key_(std::move(key)), mux_(std::move(mux)), local_(local) {}

std::vector<net::SocketAddr> UDPMuxConn::get_addresses() const {
  std::lock_guard lock(mutex_);
  return {addresses_.begin(), addresses_.end()};
}

bool UDPMuxConn::contains_address(const net::SocketAddr& addr) const {
  std::lock_guard lock(mutex_);
  return addresses_.contains(addr);
}

void UDPMuxConn::remove_address(const net::SocketAddr& addr) {
  std::lock_guard lock(mutex_);
  addresses_.erase(addr);
}

bool UDPMuxConn::add_address(const net::SocketAddr& addr) {
  std::lock_guard lock(mutex_);
  if (addresses_.size() >= kMuxConnMaxAddresses && !addresses_.contains(addr)) return false;
  addresses_.insert(addr);
  return true;
}

void UDPMuxConn::deliver(std::span<const std::uint8_t> bytes, const net::SocketAddr& from) {
  const auto sent = queue_->channel.first.try_send(Inbound{{bytes.begin(), bytes.end()}, from});
  if (sent == runtime::SendResult::full && dropped_.fetch_add(1) == 0) {
    trace::warn(kModule, "Failed to write packet: queue full, dropping", {{"ufrag", key_}});
  }
}

asio::awaitable<net::IoResult<void>> UDPMuxConn::connect(net::SocketAddr) { co_return not_applicable(); }
asio::awaitable<net::IoResult<std::size_t>> UDPMuxConn::recv(std::span<std::uint8_t>) { co_return not_applicable(); }
asio::awaitable<net::IoResult<std::size_t>> UDPMuxConn::send(std::span<const std::uint8_t>) {
  co_return not_applicable();
}

asio::awaitable<net::IoResult<net::Received>> UDPMuxConn::recv_from(std::span<std::uint8_t> buffer) {
  const auto queue = queue_;
  auto guard = co_await queue->read_lock.lock();
  auto item = co_await queue->channel.second.recv();
  if (!item) co_return closed_connection();
  if (item->bytes.size() > buffer.size()) {
    co_return std::unexpected(net::IoError{net::IoErrorKind::InvalidInput, "short buffer"});
  }
  std::ranges::copy(item->bytes, buffer.begin());
  co_return net::Received{item->bytes.size(), item->from};
}

asio::awaitable<net::IoResult<std::size_t>> UDPMuxConn::send_to(std::span<const std::uint8_t> bytes,
                                                                 net::SocketAddr target) {
  target = on_socket(target, local_);
  auto mux = mux_.lock();
  if (!contains_address(target) && add_address(target) && mux) {
    mux->register_conn_for_address(shared_from_this(), target);
  }
  if (!mux) {
    co_return std::unexpected(net::IoError{
        net::IoErrorKind::Other,
        fmt::format("wanted to send {} bytes to {}, but UDP mux is gone", bytes.size(), net::addr_text(target))});
  }
  co_return co_await mux->send_to(bytes, target);
}

asio::awaitable<net::IoResult<void>> UDPMuxConn::close() {
  close_now();
  co_return net::IoResult<void>{};
}

void UDPMuxConn::close_now() {
  if (closed_.exchange(true)) return;
  if (auto mux = mux_.lock()) mux->remove_conn_by_ufrag(key_);
  {
    std::lock_guard lock(mutex_);
    addresses_.clear();
  }
  queue_->channel.second.close();
}

UDPMuxDefault::UDPMuxDefault(std::shared_ptr<net::DatagramConn> socket) : socket_(std::move(socket)) {}

std::shared_ptr<UDPMuxDefault> UDPMuxDefault::create(std::shared_ptr<net::DatagramConn> socket,
                                                     const asio::any_io_executor& executor) {
  std::shared_ptr<UDPMuxDefault> mux(new UDPMuxDefault(socket));
  mux->read_loop_ = runtime::spawn(executor, read_loop(mux, std::move(socket)), "udp mux read loop");
  return mux;
}

UDPMuxDefault::~UDPMuxDefault() { read_loop_.abort(); }

asio::awaitable<void> UDPMuxDefault::read_loop(std::weak_ptr<UDPMuxDefault> weak,
                                               std::shared_ptr<net::DatagramConn> socket) {
  std::vector<std::uint8_t> buffer(kMuxReceiveMtu);
  for (;;) {
    auto received = co_await socket->recv_from(buffer);
    if (!received) {
      if (received.error().kind == net::IoErrorKind::TimedOut) continue;
      if (auto mux = weak.lock(); !mux || mux->is_closed()) co_return;
      trace::error(kModule, fmt::format("Could not read udp packet: {}", received.error().text));
      co_return;
    }
    auto mux = weak.lock();
    if (!mux) co_return;
    const std::span<const std::uint8_t> bytes(buffer.data(), received->size);
    if (auto conn = mux->route(bytes, received->from)) {
      conn->deliver(bytes, received->from);
    } else {
      trace::emit(trace::Level::trace, kModule, fmt::format("Dropping packet from {}", net::addr_text(received->from)));
    }
  }
}

std::shared_ptr<UDPMuxConn> UDPMuxDefault::route(std::span<const std::uint8_t> bytes,
                                                 const net::SocketAddr& from) const {
  {
    std::shared_lock lock(addresses_mutex_);
    if (auto it = addresses_.find(from); it != addresses_.end()) return it->second;
  }
  if (!looks_like_stun(bytes)) return nullptr;
  const auto ufrag = local_ufrag(bytes, from, bad_packets_);
  if (!ufrag) return nullptr;
  std::lock_guard lock(conns_mutex_);
  if (auto it = conns_.find(*ufrag); it != conns_.end()) return it->second;
  return nullptr;
}

void UDPMuxDefault::close() {
  if (closed_.exchange(true)) return;
  read_loop_.abort();
  std::map<std::string, std::shared_ptr<UDPMuxConn>> conns;
  {
    std::lock_guard lock(conns_mutex_);
    conns.swap(conns_);
  }
  for (auto& [ufrag, conn] : conns) conn->close_now();
  std::unique_lock lock(addresses_mutex_);
  addresses_.clear();
}

net::IoResult<std::shared_ptr<net::DatagramConn>> UDPMuxDefault::get_conn(const std::string& ufrag) {
  if (closed_.load()) return closed_connection();
  std::lock_guard lock(conns_mutex_);
  if (auto it = conns_.find(ufrag); it != conns_.end()) return it->second;
  auto local = socket_->local_addr();
  if (!local) return std::unexpected(local.error());
  auto conn = std::make_shared<UDPMuxConn>(ufrag, weak_from_this(), *local);
  conns_.emplace(ufrag, conn);
  return conn;
}

void UDPMuxDefault::remove_conn_by_ufrag(const std::string& ufrag) {
  std::shared_ptr<UDPMuxConn> removed;
  {
    std::lock_guard lock(conns_mutex_);
    auto it = conns_.find(ufrag);
    if (it == conns_.end()) return;
    removed = std::move(it->second);
    conns_.erase(it);
  }
  std::unique_lock lock(addresses_mutex_);
  for (const auto& addr : removed->get_addresses()) {
    if (auto it = addresses_.find(addr); it != addresses_.end() && it->second == removed) addresses_.erase(it);
  }
}

void UDPMuxDefault::register_conn_for_address(const std::shared_ptr<UDPMuxConn>& conn, const net::SocketAddr& addr) {
  if (closed_.load()) return;
  {
    std::unique_lock lock(addresses_mutex_);
    auto& owner = addresses_[addr];
    if (owner && owner != conn) owner->remove_address(addr);
    owner = conn;
  }
  trace::debug(kModule, fmt::format("Registered {} for {}", net::addr_text(addr), conn->key()));
}

asio::awaitable<net::IoResult<std::size_t>> UDPMuxDefault::send_to(std::span<const std::uint8_t> bytes,
                                                                    net::SocketAddr target) {
  const auto socket = socket_;
  co_return co_await socket->send_to(bytes, target);
}

}  // namespace zv::ice
