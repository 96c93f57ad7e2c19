#pragma once
// DTLS 1.2 over a datagram path, with OpenSSL working on memory: records come in through
// receive(), go out through the send_datagram callback. The peer's certificate is accepted only
// when its fingerprint matches the one from the remote description.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/rtc/certificate.hpp"
#include "core/rtc/sdp.hpp"
#include "core/rtc/srtp_session.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

// Largest datagram DTLS sends; what it carries for SCTP fits with the record overhead.
inline constexpr std::size_t kDtlsMtu = 1200;

class DtlsTransport {
 public:
  enum class Role { Client, Server };
  enum class State { New, Connecting, Connected, Closed, Failed };

  // Called on the transport's executor from inside start(), receive(), send() and its timer.
  // A callback must not destroy the transport; defer that.
  struct Callbacks {
    std::function<void(std::span<const std::uint8_t>)> send_datagram;
    std::function<void()> on_connected;
    std::function<void(std::span<const std::uint8_t>)> on_data;
    std::function<void(std::string reason)> on_failed;
    std::function<void()> on_closed;  // the peer closed the session
  };

  // ex must be a strand (or another serial executor): every call and the retransmission timer run on it. The
  // timer sleeps on clock; OpenSSL still decides on its own clock whether a flight is due when it fires.
  static Result<std::unique_ptr<DtlsTransport>> create(boost::asio::any_io_executor ex,
                                                       std::shared_ptr<runtime::Clock> clock, const Certificate& local,
                                                       Role role, sdp::Fingerprint remote, Callbacks callbacks);
  ~DtlsTransport();
  DtlsTransport(const DtlsTransport&) = delete;
  DtlsTransport& operator=(const DtlsTransport&) = delete;

  void start();
  void receive(std::span<const std::uint8_t> record);
  // Sends one application datagram as one record; fails unless connected.
  Status send(std::span<const std::uint8_t> data);
  // Sends close_notify when connected and stops; no callback follows.
  void close();
  State state() const;
  // Once connected: the SRTP profile the handshake chose (use_srtp, RFC 5764) and the keys the exporter derived
  // for it; none when the peer took no profile of ours.
  std::optional<SrtpKeys> srtp_keys() const;

  struct Impl;

 private:
  explicit DtlsTransport(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::rtc
