#pragma once
// TURN over a byte stream, plain TCP or TLS on TCP: the connect step with its fallback for wildcard-DNS host
// names, the process-wide TLS client configuration with its handshake, and TurnStreamConn, which frames the
// stream into the datagrams the TURN client reads and writes (STUN messages back to back, ChannelData padded to
// a multiple of four bytes).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/net/datagram_conn.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/close_token.hpp"
#include "core/runtime/task.hpp"

namespace boost::asio::ssl {
class context;
template <typename Stream>
class stream;
}  // namespace boost::asio::ssl

namespace zv::ice::turn_tcp_conn {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
using Frame = std::vector<std::uint8_t>;

// Outbound frames waiting for the writer: signalling, and media that is dropped oldest-first rather than delayed.
inline constexpr std::size_t kControlQueueFrames = 64;
inline constexpr std::size_t kMediaQueueFrames = 96;
// Unsent bytes the kernel may hold for the stream (TCP_NOTSENT_LOWAT): what waits beyond waits in the queues.
inline constexpr std::size_t kUnsentStreamBytes = 16 * 1024;
// How long a signalling frame waits for room in its queue.
inline constexpr auto kControlQueueWait = std::chrono::seconds(2);
// The writer writes at most this many frames at once, control frames first.
inline constexpr std::size_t kWriteBatchFrames = 16;
// How long the writer's closing of its side of the stream may take (the TLS closing alert).
inline constexpr auto kShutdownLimit = std::chrono::milliseconds(200);
inline constexpr auto kConnectTimeout = std::chrono::milliseconds(6500);
inline constexpr auto kTlsHandshakeTimeout = std::chrono::milliseconds(6500);
// Whole frames read ahead of the reader.
inline constexpr std::size_t kInboundQueueFrames = 64;

// RTP (version 2, not an RTCP packet type 200-210) carried in ChannelData, at least 6 bytes: media that may be
// dropped under congestion.
bool is_droppable_rtp_channel_data(std::span<const std::uint8_t> frame);

// The IPv4 address spelled with hyphens in the last label of a wildcard-DNS host name ("relay-203-0-113-5"
// before one of the supported wildcard domains gives 203.0.113.5); none for any other host.
std::optional<boost::asio::ip::address_v4> extract_wildcard_dns_ipv4(std::string_view host);

// The size of the frame whose first 4 bytes are `header`: its length as delivered, and the bytes it takes on the
// stream (ChannelData padding included). Invalid data for a prefix byte 0x80-0xFF ("unexpected TURN TCP/TLS
// frame prefix byte: 0x..") and for a length above what 65535 bytes can hold ("STUN frame too large over
// TCP/TLS: {total}", "ChannelData frame too large over TCP/TLS: {total}").
struct FrameSize {
  std::size_t total = 0;
  std::size_t on_stream = 0;
};
net::IoResult<FrameSize> frame_size(std::span<const std::uint8_t, 4> header);

// A TCP connection to host:port with no-delay set, within kConnectTimeout per attempt. When the attempt fails and
// the host is a wildcard-DNS name, the address it embeds is tried once more. Fails with the first attempt's
// error, or with "TURN TCP connect timeout to {host}:{port}" (timed out) when the first attempt ran out of time.
boost::asio::awaitable<net::IoResult<boost::asio::ip::tcp::socket>> connect_tcp(boost::asio::any_io_executor executor,
                                                                                std::shared_ptr<runtime::Clock> clock,
                                                                                std::string host, std::uint16_t port);

// The process's TLS client configuration, built on first use: TLS 1.3 and 1.2 only, server certificates checked
// against the system's trust store, no client certificate. Later calls share it; a failed build is kept and
// returned as an error of kind other.
net::IoResult<std::shared_ptr<boost::asio::ssl::context>> shared_tls_client_config();
// Adds the CA certificates of a PEM file to the configuration's trust store, for tests against a server whose
// certificate a test CA signed. Nothing calls it outside tests.
net::IoResult<void> trust_extra_ca_for_tests(const std::string& pem_file);

// The TLS client handshake over `socket` for `host` as written in the server's URL (sent as the server name when
// it is a DNS name; the certificate must be valid for it, name or IP address), within kTlsHandshakeTimeout. Fails
// with "invalid TURNS TLS SNI host: {host}" (invalid input) for a host that is neither, with "TURNS TLS handshake
// timeout to {host}:{port}" (timed out), or with the TLS library's error.
boost::asio::awaitable<net::IoResult<std::unique_ptr<TlsStream>>> tls_handshake(boost::asio::ip::tcp::socket socket,
                                                                                std::string host,
                                                                                std::uint16_t port,
                                                                                std::shared_ptr<runtime::Clock> clock);

// One TURN server connection over a stream, as a datagram connection. Sends are queued for the connection's one
// writer task (the oldest media dropped when its queue is full, signalling waiting up to kControlQueueWait); receives take
// whole frames in stream order. A framing error or the end of the stream is returned once, then the connection
// closes, as it does when a write fails: from then on every receive and send fails with "TURN stream closed"
// (connection aborted).
class TurnStreamConn final : public net::DatagramConn {
 public:
  // Takes over a connected stream; its reading and writing run on `executor`, timed on `clock`.
  static std::shared_ptr<TurnStreamConn> create(boost::asio::ip::tcp::socket stream, net::SocketAddr local,
                                                net::SocketAddr remote, boost::asio::any_io_executor executor,
                                                std::shared_ptr<runtime::Clock> clock);
  static std::shared_ptr<TurnStreamConn> create(std::unique_ptr<TlsStream> stream, net::SocketAddr local,
                                                net::SocketAddr remote, boost::asio::any_io_executor executor,
                                                std::shared_ptr<runtime::Clock> clock);
  ~TurnStreamConn() override;
  TurnStreamConn(const TurnStreamConn&) = delete;
  TurnStreamConn& operator=(const TurnStreamConn&) = delete;

  // Does nothing.
  boost::asio::awaitable<net::IoResult<void>> connect(net::SocketAddr addr) override;
  // The next frame. A frame larger than `buffer` is dropped with the too-large error of its kind.
  boost::asio::awaitable<net::IoResult<std::size_t>> recv(std::span<std::uint8_t> buffer) override;
  // recv with the server's address as the source.
  boost::asio::awaitable<net::IoResult<net::Received>> recv_from(std::span<std::uint8_t> buffer) override;
  boost::asio::awaitable<net::IoResult<std::size_t>> send(std::span<const std::uint8_t> bytes) override;
  // Queues `bytes` as one frame (the target plays no part); the count is that of `bytes`, without padding. An
  // empty buffer queues nothing. "TURN stream control write queue timeout" (timed out) when the control queue
  // stayed full.
  boost::asio::awaitable<net::IoResult<std::size_t>> send_to(std::span<const std::uint8_t> bytes,
                                                              net::SocketAddr target) override;
  // send_to of the parts joined, copied once into the queued frame.
  boost::asio::awaitable<net::IoResult<std::size_t>> send_gather_to(
      std::span<const std::span<const std::uint8_t>> parts, net::SocketAddr target) override;
  net::IoResult<net::SocketAddr> local_addr() const override { return local_; }
  std::optional<net::SocketAddr> remote_addr() const override { return remote_; }
  // Closes the connection without waiting for the writer.
  boost::asio::awaitable<net::IoResult<void>> close() override;

  // Fired when the connection closes, for whatever reason.
  const runtime::CloseToken& closed() const { return closed_; }
  // Media frames dropped, oldest first, because the media queue was full.
  std::uint64_t dropped_media() const { return dropped_media_.load(); }

  struct Queues;

 private:
  TurnStreamConn(net::SocketAddr local, net::SocketAddr remote, std::shared_ptr<runtime::Clock> clock);
  template <class Stream>
  void start(std::unique_ptr<Stream> stream, const boost::asio::any_io_executor& executor);
  // Queues one frame, padded when it is ChannelData; the count is that of the frame unpadded.
  boost::asio::awaitable<net::IoResult<std::size_t>> enqueue(Frame frame);

  const net::SocketAddr local_;
  const net::SocketAddr remote_;
  const std::shared_ptr<runtime::Clock> clock_;
  runtime::CloseToken closed_;
  std::shared_ptr<Queues> queues_;
  runtime::AsyncMutex read_lock_;
  runtime::TaskHandle task_;
  std::atomic<std::uint64_t> dropped_media_{0};
};

}  // namespace zv::ice::turn_tcp_conn
