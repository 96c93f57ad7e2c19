#pragma once
// A candidate: one transport address at which an agent can be reached, with its type, priority and
// foundation. Candidates are shared (std::shared_ptr) between the agent's tables, pairs and the WebRTC stack;
// the fields that change after construction are atomics or sit behind a short lock. A local candidate's socket
// is a CandidateSocket (candidate_socket.hpp), kept out of this header so that the value carries no I/O.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/ice/error.hpp"
#include "core/ice/network_type.hpp"
#include "core/ice/tcp_type.hpp"
#include "core/net/socket_addr.hpp"

namespace zv::net {
class DatagramConn;
}

namespace zv::ice {

class CandidateSocket;

using SocketAddress = net::SocketAddr;

enum class CandidateType : std::uint8_t { Unspecified = 0, Host = 1, ServerReflexive = 2, PeerReflexive = 3, Relay = 4 };

// "host", "srflx", "prflx", "relay"; "Unknown candidate type" for Unspecified.
std::string_view to_text(CandidateType type);
// 126 host, 110 peer-reflexive, 100 server-reflexive, 0 relay and unspecified.
std::uint32_t type_preference(CandidateType type);

struct CandidateRelatedAddress {
  std::string address;
  std::uint16_t port = 0;

  // " related " address ":" port (with the leading blank).
  std::string text() const;

  friend bool operator==(const CandidateRelatedAddress&, const CandidateRelatedAddress&) = default;
};

// Priorities that gathering presets and the media session reads back to tell routes apart.
inline constexpr std::uint32_t kRelayUdpPriority = 16777215;  // type 0, local preference 65535, component 1
inline constexpr std::uint32_t kRelayTcpPriority = 8388863;   // type 0, local preference 32768, component 1
inline constexpr std::uint32_t kRelayTlsPriority = 4194559;   // type 0, local preference 16384, component 1
inline constexpr std::uint32_t PORTMAP_CANDIDATE_PRIORITY = 1778384895;  // type 105, local 65535, component 1

// The transport between a relay candidate's agent and its TURN server.
enum class RelayTransport : std::uint8_t { Udp, Tcp, Tls };
// The priority relay gathering presets: 0 over UDP (the computed priority, kRelayUdpPriority, applies),
// kRelayTcpPriority, kRelayTlsPriority.
std::uint32_t relay_preset_priority(RelayTransport transport);
// The transport a relay candidate's priority tells; none for any other priority.
std::optional<RelayTransport> relay_transport_of_priority(std::uint32_t priority);

class Candidate {
 public:
  // Everything a constructor decides; `addr` is the address used on the wire.
  struct Init {
    std::string id;
    NetworkType network_type = NetworkType::Unspecified;
    CandidateType candidate_type = CandidateType::Unspecified;
    std::uint16_t component = 0;
    std::string address;
    std::uint16_t port = 0;
    std::optional<CandidateRelatedAddress> related_address;
    TcpType tcp_type = TcpType::Unspecified;
    SocketAddress addr{boost::asio::ip::address_v4::any(), 0};
    std::uint32_t preset_priority = 0;
    std::string preset_foundation;
    std::string network_name;
    // The socket a local candidate sends and receives on; none for a remote candidate.
    std::shared_ptr<net::DatagramConn> conn;
  };

  explicit Candidate(Init init);

  // Network type, type, "address:port" and the related address, for example "udp4 host 192.0.2.10:50000".
  std::string text() const;

  // The preset foundation, else the CRC-32C of type text, address and network type text, in decimal.
  std::string foundation() const;
  // The preset priority when non-zero, else (type preference << 24) + (local preference << 8) + 256 - component.
  std::uint32_t priority() const;
  // 65535 for UDP; for TCP by candidate type and TCP type (RFC 6544 direction preferences).
  std::uint16_t local_preference() const;

  const std::string& id() const { return id_; }
  std::uint16_t component() const { return component_.load(); }
  void set_component(std::uint16_t component) { component_.store(component); }
  NetworkType network_type() const;
  CandidateType candidate_type() const { return candidate_type_.load(); }
  const std::string& address() const { return address_; }
  std::uint16_t port() const { return port_; }
  std::optional<CandidateRelatedAddress> related_address() const;
  TcpType tcp_type() const { return tcp_type_; }
  SocketAddress addr() const;

  // The candidate-attribute text without the "candidate:" prefix; unmarshal_candidate reads it back into an
  // equal candidate. An empty related address is not written.
  std::string marshal() const;

  // Re-derives the network type from the candidate's network word and `ip`'s family and sets `addr` to `ip`
  // with the candidate's port; `address` keeps its text. ErrDetermineNetworkType (nothing changed) when the
  // word does not begin with "udp" or "tcp" in any case.
  Status set_ip(const boost::asio::ip::address& ip);

  // A peer-reflexive candidate that a check taught us, which the peer now signals as `signalled` (the same
  // transport address): it takes the signalled type, priority and related address, and keeps its place in the
  // pairs and their states, so that a pair that already succeeded is judged by the signalled type.
  void take_signalled(const Candidate& signalled);

  // Stamps the last-sent (outbound) or last-received time with now.
  void seen(bool outbound);
  // The epoch plus the stored time: the epoch itself when never stamped.
  std::chrono::system_clock::time_point last_sent() const;
  std::chrono::system_clock::time_point last_received() const;

  // Same network type, type, address text (byte for byte), port, TCP type and related address.
  bool equal(const Candidate& other) const;
  // Whether the address text is the text of source's IP and the port is source's: what identifies the remote
  // candidate a datagram came from, without writing the source out as text for every datagram.
  bool is_at(const SocketAddress& source) const;

  // The local candidate's socket; none for a remote candidate.
  const std::shared_ptr<CandidateSocket>& socket() const { return socket_; }
  // The socket's connection; none for a remote candidate.
  std::shared_ptr<net::DatagramConn> conn() const;

 private:
  const std::string id_;
  std::atomic<std::uint8_t> network_type_;
  std::atomic<CandidateType> candidate_type_;
  std::atomic<std::uint16_t> component_;
  const std::string address_;
  // The IP whose text address_ is; none for a name or a text that is not an IP's own.
  const std::optional<boost::asio::ip::address> address_ip_;
  const std::uint16_t port_;
  const TcpType tcp_type_;
  // addr_ and related_address_ change after construction (set_ip, take_signalled).
  mutable std::mutex addr_mutex_;
  SocketAddress addr_;
  std::optional<CandidateRelatedAddress> related_address_;
  std::atomic<std::uint64_t> last_sent_ns_{0};
  std::atomic<std::uint64_t> last_received_ns_{0};
  std::atomic<std::uint32_t> preset_priority_;
  const std::string preset_foundation_;
  const std::string network_name_;
  const std::shared_ptr<CandidateSocket> socket_;
};

using CandidatePtr = std::shared_ptr<Candidate>;

// What every candidate constructor takes.
struct CandidateBaseConfig {
  std::string id;  // empty: a fresh generate_cand_id()
  std::string network_name;
  std::string address;
  std::uint16_t port = 0;
  std::uint16_t component = 0;
  std::uint32_t preset_priority = 0;
  std::string preset_foundation;
  std::shared_ptr<net::DatagramConn> conn = nullptr;  // a local candidate's socket
};

struct CandidateHostConfig {
  CandidateBaseConfig base;
  TcpType tcp_type = TcpType::Unspecified;

  // An address ending in ".local" stays an unresolved name (network type udp4); any other must be an IP
  // address (ParseIp) and the network word must name a transport (ErrDetermineNetworkType).
  Result<CandidatePtr> new_candidate_host() &&;
};

struct CandidateServerReflexiveConfig {
  CandidateBaseConfig base;
  std::string related_address;
  std::uint16_t related_port = 0;

  // The address must be an IP address (ErrAddressParseFailed), the word a transport (ErrDetermineNetworkType);
  // the related address is always set, also when empty.
  Result<CandidatePtr> new_candidate_server_reflexive() &&;
};

struct CandidatePeerReflexiveConfig {
  CandidateBaseConfig base;
  std::string related_address;
  std::uint16_t related_port = 0;

  // As the server-reflexive constructor.
  Result<CandidatePtr> new_candidate_peer_reflexive() &&;
};

struct CandidateRelayConfig {
  CandidateBaseConfig base;
  std::string related_address;
  std::uint16_t related_port = 0;

  // As the server-reflexive constructor.
  Result<CandidatePtr> new_candidate_relay() &&;
};

// Parses a candidate-attribute text (without the "candidate:" prefix) into a new candidate with a fresh id,
// whose preset priority and foundation are the received ones.
Result<CandidatePtr> unmarshal_candidate(std::string_view text);

}  // namespace zv::ice
