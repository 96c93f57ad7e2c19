#include "core/ice/candidate/candidate.hpp"

#include <charconv>

#include "core/ice/candidate/candidate_socket.hpp"
#include "core/ice/rand.hpp"
#include "core/runtime/text.hpp"
#include "core/stun/crc32.hpp"

namespace zv::ice {
namespace {

std::uint64_t now_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::chrono::system_clock::time_point from_ns(std::uint64_t ns) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

// The transport-address constructors (server-reflexive, peer-reflexive, relay) differ only in the type.
Result<CandidatePtr> new_reflexive_or_relay(CandidateType type, CandidateBaseConfig base, std::string related_address,
                                            std::uint16_t related_port) {
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(base.address, ec);
  if (ec) return fail(ErrorKind::ErrAddressParseFailed);
  auto network_type = determine_network_type(base.network_name, ip);
  if (!network_type) return std::unexpected(network_type.error());
  Candidate::Init init;
  init.id = base.id.empty() ? generate_cand_id() : std::move(base.id);
  init.network_type = *network_type;
  init.candidate_type = type;
  init.component = base.component;
  init.address = std::move(base.address);
  init.port = base.port;
  init.related_address = CandidateRelatedAddress{std::move(related_address), related_port};
  init.addr = SocketAddress{ip, base.port};
  init.preset_priority = base.preset_priority;
  init.preset_foundation = std::move(base.preset_foundation);
  init.conn = std::move(base.conn);
  return std::make_shared<Candidate>(std::move(init));
}

std::optional<boost::asio::ip::address> ip_of_text(const std::string& text) {
  boost::system::error_code ec;
  auto ip = boost::asio::ip::make_address(text, ec);
  if (ec || ip.to_string() != text) return std::nullopt;
  return ip;
}

}  // namespace

std::string_view to_text(CandidateType type) {
  switch (type) {
    case CandidateType::Host: return "host";
    case CandidateType::ServerReflexive: return "srflx";
    case CandidateType::PeerReflexive: return "prflx";
    case CandidateType::Relay: return "relay";
    case CandidateType::Unspecified: break;
  }
  return "Unknown candidate type";
}

std::uint32_t type_preference(CandidateType type) {
  switch (type) {
    case CandidateType::Host: return 126;
    case CandidateType::PeerReflexive: return 110;
    case CandidateType::ServerReflexive: return 100;
    case CandidateType::Relay:
    case CandidateType::Unspecified: break;
  }
  return 0;
}

std::uint32_t relay_preset_priority(RelayTransport transport) {
  switch (transport) {
    case RelayTransport::Udp: break;
    case RelayTransport::Tcp: return kRelayTcpPriority;
    case RelayTransport::Tls: return kRelayTlsPriority;
  }
  return 0;
}

std::optional<RelayTransport> relay_transport_of_priority(std::uint32_t priority) {
  switch (priority) {
    case kRelayUdpPriority: return RelayTransport::Udp;
    case kRelayTcpPriority: return RelayTransport::Tcp;
    case kRelayTlsPriority: return RelayTransport::Tls;
    default: return std::nullopt;
  }
}

std::string CandidateRelatedAddress::text() const { return " related " + address + ":" + std::to_string(port); }

Candidate::Candidate(Init init)
    : id_(std::move(init.id)),
      network_type_(static_cast<std::uint8_t>(init.network_type)),
      candidate_type_(init.candidate_type),
      component_(init.component),
      address_(std::move(init.address)),
      address_ip_(ip_of_text(address_)),
      port_(init.port),
      tcp_type_(init.tcp_type),
      addr_(init.addr),
      related_address_(std::move(init.related_address)),
      preset_priority_(init.preset_priority),
      preset_foundation_(std::move(init.preset_foundation)),
      network_name_(std::move(init.network_name)),
      socket_(init.conn ? std::make_shared<CandidateSocket>(std::move(init.conn)) : nullptr) {}

NetworkType Candidate::network_type() const {
  const std::uint8_t v = network_type_.load();
  return v >= 1 && v <= 4 ? static_cast<NetworkType>(v) : NetworkType::Unspecified;
}

bool Candidate::is_at(const SocketAddress& source) const {
  return address_ip_ && *address_ip_ == source.ip && port_ == source.port;
}

SocketAddress Candidate::addr() const {
  std::lock_guard lock(addr_mutex_);
  return addr_;
}

std::optional<CandidateRelatedAddress> Candidate::related_address() const {
  std::lock_guard lock(addr_mutex_);
  return related_address_;
}

void Candidate::take_signalled(const Candidate& signalled) {
  candidate_type_.store(signalled.candidate_type());
  preset_priority_.store(signalled.priority());
  auto related = signalled.related_address();
  std::lock_guard lock(addr_mutex_);
  related_address_ = std::move(related);
}

std::string Candidate::text() const {
  std::string out = std::string(to_text(network_type())) + " " + std::string(to_text(candidate_type())) + " " +
                    address_ + ":" + std::to_string(port_);
  if (const auto related = related_address()) out += related->text();
  return out;
}

std::string Candidate::foundation() const {
  if (!preset_foundation_.empty()) return preset_foundation_;
  const std::string input = std::string(to_text(candidate_type())) + address_ + std::string(to_text(network_type()));
  return std::to_string(stun::crc32c(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
}

std::uint16_t Candidate::local_preference() const {
  if (!is_tcp(network_type())) return 65535;
  // Direction preference x 8192 + 8191; active is preferred on host and relayed candidates, so on
  // reflexive ones (RFC 6544 section 4.2).
  std::uint16_t active = 0, passive = 0, so = 0;
  switch (candidate_type()) {
    case CandidateType::Host:
    case CandidateType::Relay: active = 6, passive = 4, so = 2; break;
    case CandidateType::ServerReflexive:
    case CandidateType::PeerReflexive: active = 4, passive = 2, so = 6; break;
    case CandidateType::Unspecified: return 8191;
  }
  std::uint16_t direction = 0;
  switch (tcp_type_) {
    case TcpType::Active: direction = active; break;
    case TcpType::Passive: direction = passive; break;
    case TcpType::SimultaneousOpen: direction = so; break;
    case TcpType::Unspecified: break;
  }
  return static_cast<std::uint16_t>(direction * 8192 + 8191);
}

std::uint32_t Candidate::priority() const {
  if (const std::uint32_t preset = preset_priority_.load(); preset != 0) return preset;
  return (type_preference(candidate_type()) << 24) + (std::uint32_t{local_preference()} << 8) + 256u -
         std::uint32_t{component()};
}

std::string Candidate::marshal() const {
  std::string out = foundation() + " " + std::to_string(component()) + " " +
                    std::string(network_short(network_type())) + " " + std::to_string(priority()) + " " + address_ +
                    " " + std::to_string(port_) +  " typ " + std::string(to_text(candidate_type()));
  if (tcp_type_ != TcpType::Unspecified) out += " tcptype " + std::string(to_text(tcp_type_));
  // An empty related address (a reflexive or relayed candidate given none) is left out: written as an empty
  // field it would make a line that no reader, ours included, accepts.
  if (const auto related = related_address(); related && !related->address.empty()) {
    out += " raddr " + related->address + " rport " + std::to_string(related->port);
  }
  return out;
}

Status Candidate::set_ip(const boost::asio::ip::address& ip) {
  auto network_type = determine_network_type(network_name_, ip);
  if (!network_type) return std::unexpected(network_type.error());
  network_type_.store(static_cast<std::uint8_t>(*network_type));
  std::lock_guard lock(addr_mutex_);
  addr_ = SocketAddress{ip, port_};
  return {};
}

void Candidate::seen(bool outbound) { (outbound ? last_sent_ns_ : last_received_ns_).store(now_ns()); }

std::chrono::system_clock::time_point Candidate::last_sent() const { return from_ns(last_sent_ns_.load()); }
std::chrono::system_clock::time_point Candidate::last_received() const { return from_ns(last_received_ns_.load()); }

bool Candidate::equal(const Candidate& other) const {
  return network_type() == other.network_type() && candidate_type() == other.candidate_type() &&
         address_ == other.address_ && port_ == other.port_ && tcp_type_ == other.tcp_type_ &&
         related_address() == other.related_address();
}

std::shared_ptr<net::DatagramConn> Candidate::conn() const { return socket_ ? socket_->conn() : nullptr; }

Result<CandidatePtr> CandidateHostConfig::new_candidate_host() && {
  Candidate::Init init;
  init.id = base.id.empty() ? generate_cand_id() : std::move(base.id);
  init.candidate_type = CandidateType::Host;
  init.component = base.component;
  init.port = base.port;
  init.tcp_type = tcp_type;
  init.preset_priority = base.preset_priority;
  init.preset_foundation = std::move(base.preset_foundation);
  init.network_name = std::move(base.network_name);
  init.conn = std::move(base.conn);
  if (base.address.ends_with(".local")) {
    // An mDNS name: resolved later, when set_ip fixes the network type and the wire address.
    init.network_type = NetworkType::Udp4;
    init.address = std::move(base.address);
    return std::make_shared<Candidate>(std::move(init));
  }
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(base.address, ec);
  if (ec) return fail(Error::parse_ip("invalid IP address syntax"));
  init.address = std::move(base.address);
  auto candidate = std::make_shared<Candidate>(std::move(init));
  if (auto ok = candidate->set_ip(ip); !ok) return std::unexpected(ok.error());
  return candidate;
}

Result<CandidatePtr> CandidateServerReflexiveConfig::new_candidate_server_reflexive() && {
  return new_reflexive_or_relay(CandidateType::ServerReflexive, std::move(base), std::move(related_address),
                                related_port);
}

Result<CandidatePtr> CandidatePeerReflexiveConfig::new_candidate_peer_reflexive() && {
  return new_reflexive_or_relay(CandidateType::PeerReflexive, std::move(base), std::move(related_address),
                                related_port);
}

Result<CandidatePtr> CandidateRelayConfig::new_candidate_relay() && {
  return new_reflexive_or_relay(CandidateType::Relay, std::move(base), std::move(related_address), related_port);
}

}  // namespace zv::ice
