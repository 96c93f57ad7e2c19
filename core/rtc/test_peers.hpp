#pragma once
// Test doubles around peer connections (header only, for tests): a datagram path the test can tap, and a peer that
// runs DTLS and SCTP itself, so that it can do what a conforming peer would not.
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "core/rtc/certificate.hpp"
#include "core/rtc/datagram_transport.hpp"
#include "core/rtc/dtls_transport.hpp"
#include "core/rtc/negotiation.hpp"
#include "core/rtc/sctp_transport.hpp"
#include "core/rtc/sdp.hpp"
#include "core/rtc/session_description.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::rtc::testing {

// Passes datagrams through; lets the test drop outgoing ones and inject its own into the receiving side.
class TapTransport : public DatagramTransport {
 public:
  // True drops the outgoing datagram.
  using Filter = std::function<bool(std::span<const std::uint8_t>)>;

  explicit TapTransport(std::shared_ptr<DatagramTransport> inner) : inner_(std::move(inner)) {}
  void send(std::span<const std::uint8_t> d) override {
    {
      std::lock_guard lock(m_);
      if (drop_ && drop_(d)) return;
    }
    inner_->send(d);
  }
  boost::asio::awaitable<void> flush() override { co_return; }
  void set_receiver(Receiver r, boost::asio::any_io_executor ex) override {
    {
      std::lock_guard lock(m_);
      receiver_ = r;
      ex_ = ex;
    }
    inner_->set_receiver(std::move(r), std::move(ex));
  }
  void inject(std::span<const std::uint8_t> d) {
    std::lock_guard lock(m_);
    if (!receiver_) return;
    boost::asio::post(ex_, [r = receiver_, bytes = std::vector<std::uint8_t>(d.begin(), d.end())] { r(bytes); });
  }
  void drop_when(Filter filter) {
    std::lock_guard lock(m_);
    drop_ = std::move(filter);
  }

 private:
  std::shared_ptr<DatagramTransport> inner_;
  std::mutex m_;
  Receiver receiver_;
  boost::asio::any_io_executor ex_;
  Filter drop_;
};

// Negotiates offerer with answerer and joins them over tapped paths in memory: the offerer's path and the
// answerer's, in that order.
inline Result<std::pair<std::shared_ptr<TapTransport>, std::shared_ptr<TapTransport>>> join_in_memory(
    PeerConnection& offerer, PeerConnection& answerer, runtime::TestLoop& loop) {
  if (auto st = negotiate(offerer, answerer); !st) return std::unexpected(st.error());
  auto [a, b] = make_memory_datagram_pair();
  auto offerer_path = std::make_shared<TapTransport>(a);
  auto answerer_path = std::make_shared<TapTransport>(b);
  // What arrives before a receiver is installed is lost, and only real time would resend it.
  offerer.set_transport(offerer_path);
  loop.run_ready();
  answerer.set_transport(answerer_path);
  return std::pair{offerer_path, answerer_path};
}

// A DTLS record of application data (what SCTP and nothing else sends once the handshake is done).
inline bool is_dtls_application_data(std::span<const std::uint8_t> d) { return !d.empty() && d[0] == 23; }

// A peer that runs DTLS (as client) and SCTP itself over a path the test gives it.
class RawPeer : public std::enable_shared_from_this<RawPeer> {
 public:
  explicit RawPeer(boost::asio::any_io_executor ex) : strand_(boost::asio::make_strand(ex)) {}

  // Answers the host's offer with this peer's certificate.
  SessionDescriptionText answer_to(const SessionDescriptionText& offer) {
    auto model = *sdp::parse(offer.sdp);
    host_fingerprint_ = *model.fingerprint_of(*model.data_section());
    auto& m = model.media.at(0);
    m.transport.fingerprint = certificate_.fingerprint();
    m.transport.setup = sdp::SetupRole::Active;
    m.transport.ice_ufrag = "rawp";
    m.transport.ice_pwd = "rawpeerpasswordrawpeer";
    return {SdpType::Answer, sdp::write(model)};
  }

  void connect(std::shared_ptr<DatagramTransport> link) {
    link_ = std::move(link);
    auto receiver = [weak = weak_from_this()](std::span<const std::uint8_t> d) {
      auto self = weak.lock();
      if (self && self->dtls_) self->dtls_->receive(d);
    };
    link_->set_receiver(receiver, strand_);
    on_strand([this] {
      DtlsTransport::Callbacks cb;
      cb.send_datagram = [this](std::span<const std::uint8_t> d) { link_->send(d); };
      cb.on_data = [this](std::span<const std::uint8_t> d) {
        if (sctp_) sctp_->receive_packet(d);
      };
      cb.on_closed = [this] { dtls_closed_by_host = true; };
      cb.on_connected = [this] {
        SctpTransport::Callbacks scb;
        scb.send_packet = [this](std::span<const std::uint8_t> p) { (void)dtls_->send(p); };
        scb.on_connected = [this] { sctp_up_.set_value(); };
        scb.on_closed = [this] { sctp_ended_by_host = true; };
        sctp_ = std::move(*SctpTransport::create(strand_, runtime::system_clock(), kDefaultSctpPort, kDefaultSctpPort,
                                                 kMaxMessageSize, scb));
        (void)sctp_->start();
      };
      dtls_ = std::move(*DtlsTransport::create(strand_, runtime::system_clock(), certificate_,
                                               DtlsTransport::Role::Client, host_fingerprint_, cb));
      dtls_->start();
    });
  }

  bool wait_sctp() { return sctp_up_.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  void send(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> bytes) {
    on_strand([=, this] {
      (void)sctp_->send({.stream = stream, .ppid = ppid, .unordered = false, .max_retransmits = {},
                         .max_packet_life_time_ms = {}},
                        bytes);
    });
  }
  // Ends the association with an ABORT and/or the DTLS session with close_notify, in that order.
  void close(bool sctp_abort, bool close_notify) {
    on_strand([=, this] {
      if (sctp_abort) sctp_->close();
      if (close_notify) dtls_->close();
    });
  }
  // Before the last reference goes: that may be dropped on the strand itself.
  void shutdown() {
    on_strand([this] {
      link_->set_receiver({}, {});
      sctp_.reset();
      dtls_.reset();
    });
  }

  // What the host said when it closed.
  std::atomic<bool> sctp_ended_by_host{false};
  std::atomic<bool> dtls_closed_by_host{false};

 private:
  template <class F>
  void on_strand(F f) {
    std::promise<void> done;
    boost::asio::post(strand_, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  Certificate certificate_ = *Certificate::generate();
  sdp::Fingerprint host_fingerprint_;
  std::shared_ptr<DatagramTransport> link_;
  std::unique_ptr<DtlsTransport> dtls_;
  std::unique_ptr<SctpTransport> sctp_;
  std::promise<void> sctp_up_;
};

}  // namespace zv::rtc::testing
