#include "core/rtc/peer_connection.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <mutex>

#include "core/rtc/certificate.hpp"
#include "core/rtc/channel_table.hpp"
#include "core/rtc/demux.hpp"
#include "core/rtc/dtls_transport.hpp"
#include "core/rtc/ice_side.hpp"
#include "core/rtc/negotiation.hpp"
#include "core/rtc/rtp_transport.hpp"
#include "core/rtc/sctp_transport.hpp"
#include "core/runtime/random.hpp"
#include "core/runtime/task.hpp"

namespace zv::rtc {
namespace {

constexpr std::size_t kMaxEarlyDatagrams = 32;
constexpr std::string_view kDataMid = "0";
// How long the goodbye to the peer may take to leave before the agent closes its sockets anyway.
constexpr auto kGoodbyeLimit = std::chrono::seconds(1);

std::string random_ice_chars(std::size_t n) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[random::below(alphabet.size())];
  return out;
}

}  // namespace

std::string_view to_string(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::New: return "new";
    case PeerConnectionState::Connecting: return "connecting";
    case PeerConnectionState::Connected: return "connected";
    case PeerConnectionState::Disconnected: return "disconnected";
    case PeerConnectionState::Failed: return "failed";
    case PeerConnectionState::Closed: return "closed";
  }
  return "unknown";
}

// The transport wiring of a connection: what the negotiation settles starts ICE and DTLS over the path ICE
// selects, DTLS up starts SCTP, and arriving datagrams go to DTLS (RFC 7983). Everything after construction runs
// on the strand, except the calls marked "any thread".
class PeerConnection::Impl : public detail::ChannelOwner, public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::shared_ptr<const SettingEngine> settings, const MediaEngine& media, InterceptorRegistry interceptors,
       Configuration configuration, boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock,
       Certificate certificate, std::string cname)
      : settings_(std::move(settings)),
        configuration_(std::move(configuration)),
        strand_(boost::asio::make_strand(ex)),
        clock_(std::move(clock)),
        certificate_(std::move(certificate)),
        negotiation_(LocalIdentity{random_ice_chars(8), random_ice_chars(24), certificate_.fingerprint(),
                                   random::u64() >> 1, cname},
                     media),
        rtp_(std::make_shared<RtpTransport>(std::move(interceptors), clock_, std::move(cname))),
        tasks_(strand_),
        channels_([this](std::function<void()> event) { post([event = std::move(event)](Impl&) { event(); }); },
                  [this](std::shared_ptr<DataChannel> channel) {
                    if (auto h = handler(on_data_channel_)) h(std::move(channel));
                  }) {}

  // Made right after the connection, so that its events find the connection.
  Status attach_ice(boost::asio::any_io_executor ex) {
    auto weak = weak_from_this();
    IceSide::Events events;
    events.on_candidate = [weak](const ice::CandidatePtr& candidate) {
      auto self = weak.lock();
      if (!self) return;
      std::optional<IceCandidateInit> init;
      if (candidate) {
        init = IceCandidateInit{"candidate:" + candidate->marshal(), std::string(kDataMid), 0,
                                self->negotiation_.local().ice_ufrag};
      }
      self->post([init](Impl& s) {
        if (auto h = s.handler(s.on_ice_candidate_)) h(init);
      });
    };
    events.on_state = [weak](ice::ConnectionState state) {
      if (auto self = weak.lock()) self->post([state](Impl& s) { s.on_ice_state(state); });
    };
    events.on_selected_pair_change = [weak] {
      if (auto self = weak.lock()) {
        self->post([](Impl& s) {
          if (auto h = s.handler(s.on_selected_pair_)) h(s.selected_candidate_pair());
        });
      }
    };
    const auto& local = negotiation_.local();
    auto side = IceSide::create(*settings_, configuration_, local.ice_ufrag, local.ice_pwd, std::move(ex), clock_,
                                std::move(events));
    if (!side) return std::unexpected(side.error());
    ice_ = std::move(*side);
    return {};
  }

  const std::shared_ptr<const SettingEngine> settings_;
  const Configuration configuration_;

  // ---- signalling, any thread ----

  Result<SessionDescriptionText> create_offer() { return negotiation_.create_offer(); }
  Result<SessionDescriptionText> create_answer() { return negotiation_.create_answer(); }

  Status set_local_description(const SessionDescriptionText& desc) {
    auto applied = negotiation_.set_local(desc);
    if (!applied) return std::unexpected(applied.error());
    if (ice_) {
      if (auto st = ice_->gather(desc.type == SdpType::Offer); !st) return st;
    }
    if (applied->negotiated) post_negotiated(std::move(*applied->negotiated));
    return {};
  }

  Status set_remote_description(const SessionDescriptionText& desc) {
    auto applied = negotiation_.set_remote(desc);
    if (!applied) return std::unexpected(applied.error());
    if (ice_) {
      // One unusable candidate does not spoil the description.
      for (const auto& c : applied->candidates) (void)ice_->add_remote_candidate(c);
    }
    if (applied->negotiated) post_negotiated(std::move(*applied->negotiated));
    return {};
  }

  std::optional<SessionDescriptionText> local_description() const { return negotiation_.local_description(); }
  std::optional<SessionDescriptionText> remote_description() const { return negotiation_.remote_description(); }
  SignalingState signaling_state() const { return negotiation_.state(); }

  Status add_ice_candidate(const IceCandidateInit& c) {
    if (auto st = negotiation_.check_candidate(c); !st) return st;
    if (!ice_ || c.candidate.empty()) return {};
    return ice_->add_remote_candidate(c.candidate);
  }

  ice::CandidatePairPtr selected_candidate_pair() const { return ice_ ? ice_->selected_pair() : nullptr; }

  // ---- channels, any thread ----

  Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init) {
    if (label.size() > 0xffff || init.protocol.size() > 0xffff) return fail("data channel label too long");
    if (init.max_retransmits && init.max_packet_life_time_ms) {
      return fail("data channel: max retransmits and max packet life time exclude each other");
    }
    if (closing_.load()) return fail("peer connection closed");
    dcep::Reliability reliability{init.ordered, init.max_retransmits, init.max_packet_life_time_ms};
    auto channel = std::make_shared<DataChannel>(std::move(label), reliability, std::move(init.protocol),
                                                 std::weak_ptr<detail::ChannelOwner>(weak_from_this()));
    post([channel](Impl& self) { self.channels_.add(channel); });
    return channel;
  }

  void submit(std::shared_ptr<DataChannel> channel, DataChannelMessage message) override {
    post([channel = std::move(channel), message = std::move(message)](Impl& self) mutable {
      self.channels_.submit(channel, std::move(message));
    });
  }

  void request_close(std::shared_ptr<DataChannel> channel) override {
    post([channel = std::move(channel)](Impl& self) { self.channels_.request_close(channel); });
  }

  // ---- tracks, any thread ----

  Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track) {
    if (!track) return fail("add_track: no track");
    if (track->bound()) return fail("add_track: the track is already added to a peer connection");
    // The negotiation's tracks and the transport's senders keep one order.
    std::lock_guard lock(tracks_mutex_);
    std::uint32_t ssrc = 0;
    while (ssrc == 0) ssrc = std::uint32_t(random::u64());
    LocalMedia media{track->kind(), track->codec(), track->id(), track->stream_id(), ssrc};
    if (auto st = negotiation_.add_track(std::move(media)); !st) return std::unexpected(st.error());
    auto sender = rtp_->add_sender(track, ssrc);
    track->bind(rtp_, tracks_added_++);
    return sender;
  }

  RtpCounters rtp_counters() const { return rtp_->counters(); }
  std::uint64_t inbound_datagrams_dropped() const { return ice_ ? ice_->inbound_datagrams_dropped() : 0; }

  // ---- connection, any thread ----

  void close() {
    if (closing_.exchange(true)) return;
    negotiation_.close();
    post([](Impl& self) { self.shutdown(PeerConnectionState::Closed, ""); });
  }

  PeerConnectionState connection_state() const {
    return closing_.load() ? PeerConnectionState::Closed : state_.load();
  }

  std::string failure_reason() const {
    std::lock_guard lock(reason_mutex_);
    return reason_;
  }

  void set_transport(std::shared_ptr<DatagramTransport> transport) {
    if (transport && settings_->drop_outgoing) {
      transport = drop_outgoing(std::move(transport), settings_->drop_outgoing);
    }
    post([transport = std::move(transport)](Impl& self) mutable {
      if (self.terminal_) return;
      if (self.transport_) self.transport_->set_receiver({}, {});
      self.transport_ = std::move(transport);
      self.rtp_->set_path(self.transport_);
      if (!self.transport_) return;
      auto receiver = [weak = self.weak_from_this()](std::span<const std::uint8_t> d) {
        if (auto self = weak.lock()) self->on_datagram(d);
      };
      self.transport_->set_receiver(receiver, self.strand_);
      self.start_if_ready();
    });
  }

  template <class F>
  void set_handler(F& slot, F handler) {
    std::lock_guard lock(handlers_mutex_);
    slot = std::move(handler);
  }

  std::function<void(std::optional<IceCandidateInit>)> on_ice_candidate_;
  std::function<void(std::shared_ptr<DataChannel>)> on_data_channel_;
  std::function<void(PeerConnectionState)> on_state_;
  std::function<void(ice::CandidatePairPtr)> on_selected_pair_;
  std::function<void(std::shared_ptr<RemoteTrack>)> on_track_;

 private:
  // The one way onto the strand. Events go this way too, so that they reach handlers in the order they happened
  // and after the handler that announces a channel has had its chance to register the channel's handlers.
  template <class F>
  void post(F f) {
    boost::asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  template <class F>
  F handler(const F& h) const {
    std::lock_guard lock(handlers_mutex_);
    return h;
  }

  // ---- strand ----

  void post_negotiated(Negotiated n) {
    post([n = std::move(n)](Impl& self) {
      self.negotiated_ = n;
      // Without a data section in both descriptions no channel can open: they close now, and later ones at once.
      if (!n.data_channels) self.channels_.close_all();
      for (auto& track : self.rtp_->configure(n.media)) {
        self.post([track](Impl& s) {
          if (auto h = s.handler(s.on_track_)) h(track);
        });
      }
      self.start_ice();
      self.start_if_ready();
    });
  }

  void start_ice() {
    if (!ice_ || terminal_) return;
    auto weak = weak_from_this();
    auto on_connected = [weak](std::shared_ptr<DatagramTransport> transport) {
      if (auto self = weak.lock()) self->set_transport(std::move(transport));
    };
    auto on_failed = [weak](std::string reason) {
      if (auto self = weak.lock()) self->post([reason](Impl& s) { s.shutdown(PeerConnectionState::Failed, reason); });
    };
    const Negotiated& n = *negotiated_;
    ice_->start(n.ice_controlling, n.remote_ufrag, n.remote_pwd, strand_, std::move(on_connected),
                std::move(on_failed));
  }

  // The connection state follows the agent's once DTLS is up: a silent path makes it Disconnected,
  // traffic again Connected, and an agent that gave up fails the connection.
  void on_ice_state(ice::ConnectionState state) {
    if (terminal_) return;
    bool dtls_up = dtls_ && dtls_->state() == DtlsTransport::State::Connected;
    switch (state) {
      case ice::ConnectionState::Failed:
        shutdown(PeerConnectionState::Failed, "ICE failed");
        break;
      case ice::ConnectionState::Disconnected:
        if (dtls_up) set_state(PeerConnectionState::Disconnected);
        break;
      case ice::ConnectionState::Connected:
      case ice::ConnectionState::Completed:
        if (dtls_up) set_state(PeerConnectionState::Connected);
        break;
      default:
        break;
    }
  }

  void set_state(PeerConnectionState s) {
    if (state_.exchange(s) == s) return;
    post([s](Impl& self) {
      if (auto h = self.handler(self.on_state_)) h(s);
    });
  }

  void start_if_ready() {
    if (dtls_ || terminal_ || !transport_ || !negotiated_) return;
    auto weak = weak_from_this();
    DtlsTransport::Callbacks cb;
    cb.send_datagram = [weak](std::span<const std::uint8_t> d) {
      if (auto self = weak.lock(); self && self->transport_) self->transport_->send(d);
    };
    cb.on_connected = [weak] {
      if (auto self = weak.lock()) self->on_dtls_connected();
    };
    cb.on_data = [weak](std::span<const std::uint8_t> d) {
      if (auto self = weak.lock(); self && self->sctp_) self->sctp_->receive_packet(d);
    };
    cb.on_failed = [weak](std::string reason) {
      if (auto self = weak.lock()) self->shutdown(PeerConnectionState::Failed, std::move(reason));
    };
    cb.on_closed = [weak] {
      if (auto self = weak.lock()) self->closed_by_peer();
    };
    auto role = negotiated_->dtls_client ? DtlsTransport::Role::Client : DtlsTransport::Role::Server;
    auto dtls = DtlsTransport::create(strand_, clock_, certificate_, role, negotiated_->remote_fingerprint,
                                      std::move(cb));
    if (!dtls) {
      shutdown(PeerConnectionState::Failed, dtls.error().message);
      return;
    }
    dtls_ = std::move(*dtls);
    set_state(PeerConnectionState::Connecting);
    dtls_->start();
    auto early = std::move(early_);
    for (const auto& d : early) {
      if (dtls_) dtls_->receive(d);
    }
  }

  void on_datagram(std::span<const std::uint8_t> d) {
    if (terminal_) return;
    switch (classify_packet(d)) {
      case PacketKind::Dtls:
        if (dtls_) {
          dtls_->receive(d);
        } else if (early_.size() < kMaxEarlyDatagrams) {
          // The peer may start its handshake before our side has the remote description.
          early_.emplace_back(d.begin(), d.end());
        }
        break;
      case PacketKind::Rtp:
        rtp_->receive(d);
        break;
      case PacketKind::Stun:  // the ICE agent answers these on its own sockets
      case PacketKind::Unknown:
        break;
    }
  }

  void on_dtls_connected() {
    set_state(PeerConnectionState::Connected);
    start_media();
    if (!negotiated_->data_channels) return;
    auto weak = weak_from_this();
    SctpTransport::Callbacks cb;
    cb.send_packet = [weak](std::span<const std::uint8_t> p) {
      if (auto self = weak.lock(); self && self->dtls_) (void)self->dtls_->send(p);
    };
    cb.on_connected = [weak] {
      if (auto self = weak.lock(); self && !self->terminal_) {
        self->channels_.start(self->sctp_.get(), self->negotiated_->dtls_client,
                              self->negotiated_->remote_max_message_size, self->weak_from_this());
      }
    };
    cb.on_message = [weak](std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message) {
      auto self = weak.lock();
      if (!self || self->terminal_) return;
      if (auto st = self->channels_.on_message(stream, ppid, std::move(message)); !st) {
        self->shutdown(PeerConnectionState::Failed, st.error().message);
      }
    };
    cb.on_incoming_reset = [weak](std::uint16_t stream) {
      if (auto self = weak.lock()) self->channels_.on_incoming_reset(stream);
    };
    cb.on_writable = [weak] {
      if (auto self = weak.lock()) self->channels_.drain();
    };
    cb.on_failed = [weak](std::string reason) {
      if (auto self = weak.lock()) self->shutdown(PeerConnectionState::Failed, std::move(reason));
    };
    cb.on_closed = [weak] {
      if (auto self = weak.lock()) self->closed_by_peer();
    };
    auto sctp = SctpTransport::create(strand_, clock_, kDefaultSctpPort, negotiated_->remote_sctp_port,
                                      kMaxMessageSize, std::move(cb));
    if (!sctp) {
      shutdown(PeerConnectionState::Failed, sctp.error().message);
      return;
    }
    sctp_ = std::move(*sctp);
    if (auto st = sctp_->start(); !st) shutdown(PeerConnectionState::Failed, st.error().message);
  }

  // SRTP keyed from the handshake, and the report and NACK tasks of the streams. A peer that took no SRTP profile
  // gets no media; the data channels go on.
  void start_media() {
    auto keys = dtls_->srtp_keys();
    if (!keys) return;
    if (auto st = rtp_->start(*keys); !st) {
      shutdown(PeerConnectionState::Failed, st.error().message);
      return;
    }
    if (rtp_->wants_reports()) tasks_.spawn(RtpTransport::run_reports(rtp_), "rtc reports");
    if (auto interval = rtp_->nack_interval()) tasks_.spawn(RtpTransport::run_nacks(rtp_, *interval), "rtc nacks");
    if (auto interval = rtp_->transport_cc_interval()) {
      tasks_.spawn(RtpTransport::run_transport_cc(rtp_, *interval), "rtc transport feedback");
    }
  }

  // The peer's SCTP end and its close_notify, whichever comes first, are one clean close.
  void closed_by_peer() { shutdown(PeerConnectionState::Closed, std::string(kClosedByPeer), true); }

  // The one way into a final state: ends the tasks, closes every channel, tells the peer unless it ended the
  // connection itself, and releases the transports.
  void shutdown(PeerConnectionState final_state, std::string reason, bool by_peer = false) {
    if (terminal_) return;
    terminal_ = true;
    {
      std::lock_guard lock(reason_mutex_);
      reason_ = std::move(reason);
    }
    set_state(final_state);
    tasks_.abort_all();
    channels_.close_all();
    rtp_->close();
    if (!by_peer) {
      // The ABORT travels inside DTLS, so it goes before the close_notify.
      if (sctp_) sctp_->close();
      if (dtls_) dtls_->close();
    }
    if (transport_) transport_->set_receiver({}, {});
    auto transport = std::move(transport_);
    // The transports may be on the stack below us (a failure reported from inside them); they are
    // released by a later task.
    post([dtls = std::move(dtls_), sctp = std::move(sctp_)](Impl&) {});
    if (!ice_) return;
    if (!transport) {
      ice_->close();
      return;
    }
    tasks_.spawn(goodbye(shared_from_this(), std::move(transport)), "rtc goodbye");
  }

  // What was said to the peer leaves before the agent closes its sockets.
  static boost::asio::awaitable<void> goodbye(std::shared_ptr<Impl> self,
                                              std::shared_ptr<DatagramTransport> transport) {
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (transport->flush() || self->clock_->sleep_for(kGoodbyeLimit));
    self->ice_->close();
  }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  const std::shared_ptr<runtime::Clock> clock_;
  const Certificate certificate_;
  Negotiation negotiation_;
  const std::shared_ptr<RtpTransport> rtp_;
  std::mutex tracks_mutex_;
  std::size_t tracks_added_ = 0;
  std::unique_ptr<IceSide> ice_;  // none with an external transport; set once, before any use
  runtime::TaskSet tasks_;

  std::atomic<PeerConnectionState> state_{PeerConnectionState::New};
  std::atomic<bool> closing_{false};
  mutable std::mutex reason_mutex_;
  std::string reason_;
  mutable std::mutex handlers_mutex_;

  // Strand only.
  bool terminal_ = false;
  std::optional<Negotiated> negotiated_;
  std::shared_ptr<DatagramTransport> transport_;
  std::vector<std::vector<std::uint8_t>> early_;
  std::unique_ptr<DtlsTransport> dtls_;
  std::unique_ptr<SctpTransport> sctp_;
  ChannelTable channels_;
};

Result<std::shared_ptr<PeerConnection>> PeerConnection::create(std::shared_ptr<const SettingEngine> settings,
                                                               std::shared_ptr<const MediaEngine> media,
                                                               InterceptorRegistry interceptors,
                                                               Configuration configuration,
                                                               boost::asio::any_io_executor ex,
                                                               std::shared_ptr<runtime::Clock> clock) {
  auto certificate = Certificate::generate();
  if (!certificate) return std::unexpected(certificate.error());
  bool with_ice = !settings->external_transport;
  auto impl = std::make_shared<Impl>(std::move(settings), *media, std::move(interceptors), std::move(configuration),
                                     ex, std::move(clock), std::move(*certificate), random_ice_chars(16));
  if (with_ice) {
    if (auto st = impl->attach_ice(ex); !st) return std::unexpected(st.error());
  }
  return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(impl)));
}

PeerConnection::PeerConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
PeerConnection::~PeerConnection() { impl_->close(); }

Result<SessionDescriptionText> PeerConnection::create_offer() { return impl_->create_offer(); }
Result<SessionDescriptionText> PeerConnection::create_answer() { return impl_->create_answer(); }
Status PeerConnection::set_local_description(const SessionDescriptionText& d) {
  return impl_->set_local_description(d);
}
Status PeerConnection::set_remote_description(const SessionDescriptionText& d) {
  return impl_->set_remote_description(d);
}
std::optional<SessionDescriptionText> PeerConnection::local_description() const { return impl_->local_description(); }
std::optional<SessionDescriptionText> PeerConnection::remote_description() const {
  return impl_->remote_description();
}
Status PeerConnection::add_ice_candidate(const IceCandidateInit& c) { return impl_->add_ice_candidate(c); }
Result<std::shared_ptr<DataChannel>> PeerConnection::create_data_channel(std::string label, DataChannelInit init) {
  return impl_->create_data_channel(std::move(label), std::move(init));
}
Result<std::shared_ptr<RtpSender>> PeerConnection::add_track(std::shared_ptr<LocalTrack> track) {
  return impl_->add_track(std::move(track));
}
void PeerConnection::on_track(std::function<void(std::shared_ptr<RemoteTrack>)> h) {
  impl_->set_handler(impl_->on_track_, std::move(h));
}
RtpCounters PeerConnection::rtp_counters() const { return impl_->rtp_counters(); }
std::uint64_t PeerConnection::inbound_datagrams_dropped() const { return impl_->inbound_datagrams_dropped(); }
void PeerConnection::close() { impl_->close(); }
PeerConnectionState PeerConnection::connection_state() const { return impl_->connection_state(); }
SignalingState PeerConnection::signaling_state() const { return impl_->signaling_state(); }
std::string PeerConnection::failure_reason() const { return impl_->failure_reason(); }
void PeerConnection::set_transport(std::shared_ptr<DatagramTransport> t) { impl_->set_transport(std::move(t)); }
void PeerConnection::on_ice_candidate(std::function<void(std::optional<IceCandidateInit>)> h) {
  impl_->set_handler(impl_->on_ice_candidate_, std::move(h));
}
void PeerConnection::on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> h) {
  impl_->set_handler(impl_->on_data_channel_, std::move(h));
}
void PeerConnection::on_peer_connection_state_change(std::function<void(PeerConnectionState)> h) {
  impl_->set_handler(impl_->on_state_, std::move(h));
}
void PeerConnection::on_selected_candidate_pair_change(std::function<void(ice::CandidatePairPtr)> h) {
  impl_->set_handler(impl_->on_selected_pair_, std::move(h));
}
ice::CandidatePairPtr PeerConnection::selected_candidate_pair() const { return impl_->selected_candidate_pair(); }
const SettingEngine& PeerConnection::settings() const { return *impl_->settings_; }
const Configuration& PeerConnection::configuration() const { return impl_->configuration_; }

}  // namespace zv::rtc
