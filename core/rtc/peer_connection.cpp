#include "core/rtc/peer_connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <deque>
#include <mutex>

#include "core/rtc/certificate.hpp"
#include "core/rtc/demux.hpp"
#include "core/rtc/dtls_transport.hpp"
#include "core/rtc/ice_side.hpp"
#include "core/rtc/sctp_transport.hpp"
#include "core/rtc/sdp.hpp"
#include "core/runtime/random.hpp"

namespace zv::rtc {
namespace {

constexpr std::size_t kMaxEarlyDatagrams = 32;
constexpr std::uint16_t kMaxStreams = 1024;
constexpr std::size_t kDefaultRemoteMaxMessageSize = 65536;  // RFC 8841, when not announced
constexpr std::string_view kDataMid = "0";

std::string random_ice_chars(std::size_t n) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[random::below(alphabet.size())];
  return out;
}

bool valid_ice_chars(const std::string& s, std::size_t min) {
  if (s.size() < min || s.size() > 256) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// What offer and answer settled for the data path.
struct Negotiated {
  DtlsTransport::Role role;
  sdp::Fingerprint remote_fingerprint;
  std::uint16_t remote_sctp_port;
  std::size_t remote_max_message_size;
  bool ice_controlling;  // the offerer controls
  std::string remote_ufrag;
  std::string remote_pwd;
};

Status validate_remote(const sdp::SessionDescription& d, SdpType type) {
  const sdp::MediaSection* m = d.data_section();
  if (!m) return fail("SDP: no data channel section");
  auto fp = d.fingerprint_of(*m);
  if (!fp) return fail("SDP: no DTLS fingerprint");
  auto ufrag = d.ice_ufrag_of(*m);
  auto pwd = d.ice_pwd_of(*m);
  if (!ufrag || !pwd || !valid_ice_chars(*ufrag, 4) || !valid_ice_chars(*pwd, 22)) {
    return fail("SDP: missing or malformed ICE credentials");
  }
  auto setup = d.setup_of(*m);
  if (setup == sdp::SetupRole::HoldConn) return fail("SDP: setup role holdconn is not supported");
  if (type == SdpType::Answer && setup == sdp::SetupRole::ActPass) return fail("SDP: an answer must not be actpass");
  return {};
}

Negotiated negotiate(const sdp::SessionDescription& remote, DtlsTransport::Role role, bool offerer) {
  const sdp::MediaSection& m = *remote.data_section();
  std::size_t max = m.max_message_size.value_or(kDefaultRemoteMaxMessageSize);
  if (max == 0 || max > kMaxMessageSize) max = kMaxMessageSize;  // 0 announces no limit
  return {role, *remote.fingerprint_of(m), m.sctp_port.value_or(kDefaultSctpPort), max, offerer,
          *remote.ice_ufrag_of(m), *remote.ice_pwd_of(m)};
}

std::uint32_t ppid_of(const DataChannelMessage& m) {
  if (m.data.empty()) return m.binary ? dcep::kPpidBinaryEmpty : dcep::kPpidStringEmpty;
  return m.binary ? dcep::kPpidBinary : dcep::kPpidString;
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

class PeerConnection::Impl : public detail::ChannelOwner, public std::enable_shared_from_this<Impl> {
 public:
  Impl(std::shared_ptr<const SettingEngine> settings, Configuration configuration, boost::asio::any_io_executor ex,
       Certificate certificate)
      : settings_(std::move(settings)),
        configuration_(std::move(configuration)),
        strand_(boost::asio::make_strand(ex)),
        certificate_(std::move(certificate)),
        ice_ufrag_(random_ice_chars(8)),
        ice_pwd_(random_ice_chars(24)),
        session_id_(random::u64() >> 1) {}

  // Made right after the connection, so that its events find the connection.
  Status attach_ice(boost::asio::any_io_executor ex) {
    auto weak = weak_from_this();
    IceSide::Events events;
    events.on_candidate = [weak](const ice::CandidatePtr& candidate) {
      auto self = weak.lock();
      if (!self) return;
      std::optional<IceCandidateInit> init;
      if (candidate) {
        init = IceCandidateInit{"candidate:" + candidate->marshal(), std::string(kDataMid), 0, self->ice_ufrag_};
      }
      self->emit([init](Impl& s) {
        if (auto h = s.handler(s.on_ice_candidate_)) h(init);
      });
    };
    events.on_state = [weak](ice::ConnectionState state) {
      if (auto self = weak.lock()) self->run([state](Impl& s) { s.on_ice_state(state); });
    };
    events.on_selected_pair_change = [weak] {
      if (auto self = weak.lock()) {
        self->emit([](Impl& s) {
          if (auto h = s.handler(s.on_selected_pair_)) h(s.selected_candidate_pair());
        });
      }
    };
    auto side = IceSide::create(*settings_, configuration_, ice_ufrag_, ice_pwd_, std::move(ex), std::move(events));
    if (!side) return std::unexpected(side.error());
    ice_ = std::move(*side);
    return {};
  }

  const std::shared_ptr<const SettingEngine> settings_;
  const Configuration configuration_;

  // ---- signalling, any thread ----

  Result<SessionDescriptionText> create_offer() {
    std::lock_guard lock(sig_mutex_);
    if (signaling_ == SignalingState::Closed) return fail("peer connection closed");
    if (signaling_ == SignalingState::HaveRemoteOffer) return fail("cannot create an offer while answering");
    if (local_ && local_->type == SdpType::Offer) return *local_;
    sdp::SessionDescription d = base_description();
    d.bundle_groups = {{std::string(kDataMid)}};
    d.media.push_back(data_section(std::string(kDataMid), sdp::SetupRole::ActPass));
    return SessionDescriptionText{SdpType::Offer, sdp::write(d)};
  }

  Result<SessionDescriptionText> create_answer() {
    std::lock_guard lock(sig_mutex_);
    if (signaling_ != SignalingState::HaveRemoteOffer) return fail("create_answer needs a remote offer");
    const sdp::SessionDescription& remote = *remote_model_;
    const sdp::MediaSection* data = remote.data_section();
    auto remote_setup = remote.setup_of(*data).value_or(sdp::SetupRole::ActPass);
    auto setup = remote_setup == sdp::SetupRole::Active ? sdp::SetupRole::Passive : sdp::SetupRole::Active;
    sdp::SessionDescription d = base_description();
    std::vector<std::string> accepted;
    for (const auto& m : remote.media) {
      if (&m == data) {
        d.media.push_back(data_section(m.mid.value_or(std::string(kDataMid)), setup));
        accepted.push_back(d.media.back().mid.value());
      } else {
        // Sections we do not take part in are refused with port 0.
        sdp::MediaSection rejected;
        rejected.kind = m.kind;
        rejected.port = 0;
        rejected.protocol = m.protocol;
        rejected.formats = m.formats;
        rejected.mid = m.mid;
        d.media.push_back(std::move(rejected));
      }
    }
    if (!remote.bundle_groups.empty()) d.bundle_groups = {accepted};
    return SessionDescriptionText{SdpType::Answer, sdp::write(d)};
  }

  Status set_local_description(const SessionDescriptionText& desc) {
    auto model = sdp::parse(desc.sdp);
    if (!model) return std::unexpected(model.error());
    const sdp::MediaSection* data = model->data_section();
    if (!data) return fail("SDP: no data channel section");
    std::optional<Negotiated> negotiated;
    {
      std::lock_guard lock(sig_mutex_);
      if (signaling_ == SignalingState::Closed) return fail("peer connection closed");
      if (desc.type == SdpType::Offer) {
        if (signaling_ != SignalingState::Stable && signaling_ != SignalingState::HaveLocalOffer) {
          return fail("set_local_description: an offer is not expected now");
        }
        if (negotiated_) return fail("renegotiation is not supported");
        signaling_ = SignalingState::HaveLocalOffer;
      } else {
        if (signaling_ != SignalingState::HaveRemoteOffer) return fail("set_local_description: no remote offer");
        auto setup = model->setup_of(*data);
        auto role = setup == sdp::SetupRole::Passive ? DtlsTransport::Role::Server : DtlsTransport::Role::Client;
        negotiated = negotiate(*remote_model_, role, false);
        negotiated_ = true;
        signaling_ = SignalingState::Stable;
      }
      local_ = desc;
    }
    if (ice_) {
      if (auto st = ice_->gather(); !st) return st;
    }
    if (negotiated) post_negotiated(*negotiated);
    return {};
  }

  Status set_remote_description(const SessionDescriptionText& desc) {
    auto model = sdp::parse(desc.sdp);
    if (!model) return std::unexpected(model.error());
    if (auto st = validate_remote(*model, desc.type); !st) return st;
    // Candidates may come inside the description as well as trickled.
    std::vector<std::string> candidates = model->data_section()->candidates;
    std::optional<Negotiated> negotiated;
    {
      std::lock_guard lock(sig_mutex_);
      if (signaling_ == SignalingState::Closed) return fail("peer connection closed");
      if (negotiated_) return fail("renegotiation is not supported");
      if (desc.type == SdpType::Offer) {
        if (signaling_ != SignalingState::Stable) return fail("set_remote_description: an offer is not expected now");
        signaling_ = SignalingState::HaveRemoteOffer;
      } else {
        if (signaling_ != SignalingState::HaveLocalOffer) return fail("set_remote_description: no local offer");
        auto setup = model->setup_of(*model->data_section()).value_or(sdp::SetupRole::Active);
        auto role = setup == sdp::SetupRole::Active ? DtlsTransport::Role::Server : DtlsTransport::Role::Client;
        negotiated = negotiate(*model, role, true);
        negotiated_ = true;
        signaling_ = SignalingState::Stable;
      }
      remote_ = desc;
      remote_model_ = std::move(*model);
    }
    if (ice_) {
      // One unusable candidate does not spoil the description.
      for (const auto& c : candidates) (void)ice_->add_remote_candidate(c);
    }
    if (negotiated) post_negotiated(*negotiated);
    return {};
  }

  std::optional<SessionDescriptionText> local_description() const {
    std::lock_guard lock(sig_mutex_);
    return local_;
  }
  std::optional<SessionDescriptionText> remote_description() const {
    std::lock_guard lock(sig_mutex_);
    return remote_;
  }

  Status check_ice_candidate(const IceCandidateInit& c) const {
    std::lock_guard lock(sig_mutex_);
    if (signaling_ == SignalingState::Closed) return fail("peer connection closed");
    if (!remote_model_) return fail("add_ice_candidate: no remote description");
    if (!c.candidate.empty() && !c.candidate.starts_with("candidate:")) return fail("malformed ICE candidate");
    bool known = !c.sdp_mid && !c.sdp_mline_index;
    for (std::size_t i = 0; i < remote_model_->media.size() && !known; ++i) {
      known = (c.sdp_mid && remote_model_->media[i].mid == *c.sdp_mid) || (c.sdp_mline_index == i);
    }
    if (!known) return fail("ICE candidate for an unknown media section");
    return {};
  }

  Status add_ice_candidate(const IceCandidateInit& c) {
    if (auto st = check_ice_candidate(c); !st) return st;
    if (!ice_ || c.candidate.empty()) return {};
    return ice_->add_remote_candidate(c.candidate);
  }

  ice::CandidatePairPtr selected_candidate_pair() const { return ice_ ? ice_->selected_pair() : nullptr; }

  SignalingState signaling_state() const {
    std::lock_guard lock(sig_mutex_);
    return signaling_;
  }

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
    run([channel](Impl& self) {
      if (self.terminal_) {
        self.close_channel_now(channel);
        return;
      }
      self.slots_.push_back(make_slot(channel));
      if (self.sctp_up_) self.announce(*self.slots_.back());
    });
    return channel;
  }

  void submit(std::shared_ptr<DataChannel> channel, DataChannelMessage message) override {
    run([channel, message = std::move(message)](Impl& self) mutable {
      auto slot = self.slot_of(*channel);
      std::size_t size = message.data.size();
      if (!slot) {
        channel->release_buffered(size);
        return;
      }
      std::uint32_t ppid = ppid_of(message);
      if (message.data.empty()) message.data.push_back(0);  // SCTP cannot carry an empty message
      slot->queue.push_back({ppid, std::move(message.data), false, size});
      self.drain();
    });
  }

  void request_close(std::shared_ptr<DataChannel> channel) override {
    run([channel](Impl& self) {
      auto slot = self.slot_of(*channel);
      if (!slot || !channel->id() || !self.sctp_up_) {
        self.remove_slot(*channel);
        self.close_channel_now(channel);
        return;
      }
      slot->close_pending = true;
      self.maybe_reset(*slot);
    });
  }

  // ---- connection, any thread ----

  void close() {
    if (closing_.exchange(true)) return;
    {
      std::lock_guard lock(sig_mutex_);
      signaling_ = SignalingState::Closed;
    }
    run([](Impl& self) { self.shutdown(PeerConnectionState::Closed, ""); });
  }

  PeerConnectionState connection_state() const {
    return closing_.load() ? PeerConnectionState::Closed : state_.load();
  }

  std::string failure_reason() const {
    std::lock_guard lock(reason_mutex_);
    return reason_;
  }

  void set_transport(std::shared_ptr<DatagramTransport> transport) {
    run([transport](Impl& self) {
      if (self.terminal_) return;
      if (self.transport_) self.transport_->set_receiver({}, {});
      self.transport_ = transport;
      if (!transport) return;
      auto receiver = [weak = self.weak_from_this()](std::span<const std::uint8_t> d) {
        if (auto self = weak.lock()) self->on_datagram(d);
      };
      transport->set_receiver(receiver, self.strand_);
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

 private:
  struct Outgoing {
    std::uint32_t ppid;
    std::vector<std::uint8_t> bytes;
    bool control;
    std::size_t counted;  // bytes of the channel's buffered amount
  };
  struct Slot {
    std::shared_ptr<DataChannel> channel;
    std::deque<Outgoing> queue;
    bool acked = false;  // until the peer acknowledges the OPEN, messages go ordered
    bool close_pending = false;
    bool reset_sent = false;
  };

  static std::shared_ptr<Slot> make_slot(std::shared_ptr<DataChannel> channel) {
    auto slot = std::make_shared<Slot>();
    slot->channel = std::move(channel);
    return slot;
  }

  template <class F>
  void run(F f) {
    boost::asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  // Events are posted, so that they reach handlers in the order they happened and after the
  // handler that announces a channel has had its chance to register the channel's handlers.
  template <class F>
  void emit(F f) {
    boost::asio::post(strand_, [self = shared_from_this(), f = std::move(f)]() mutable { f(*self); });
  }

  template <class F>
  F handler(const F& h) const {
    std::lock_guard lock(handlers_mutex_);
    return h;
  }

  sdp::SessionDescription base_description() const {
    sdp::SessionDescription d;
    d.session_id = session_id_;
    d.msid_semantic_wms = true;
    return d;
  }

  sdp::MediaSection data_section(std::string mid, sdp::SetupRole setup) const {
    sdp::MediaSection m;
    m.kind = "application";
    m.port = 9;
    m.protocol = "UDP/DTLS/SCTP";
    m.formats = {"webrtc-datachannel"};
    m.mid = std::move(mid);
    m.transport.ice_ufrag = ice_ufrag_;
    m.transport.ice_pwd = ice_pwd_;
    m.transport.ice_options = {"trickle"};
    m.transport.fingerprint = certificate_.fingerprint();
    m.transport.setup = setup;
    m.sctp_port = kDefaultSctpPort;
    m.max_message_size = kMaxMessageSize;
    return m;
  }

  void post_negotiated(Negotiated n) {
    run([n = std::move(n)](Impl& self) {
      self.negotiated_params_ = n;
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
      if (auto self = weak.lock()) self->run([reason](Impl& s) { s.shutdown(PeerConnectionState::Failed, reason); });
    };
    const Negotiated& n = *negotiated_params_;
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

  // ---- strand ----

  void set_state(PeerConnectionState s) {
    if (state_.exchange(s) == s) return;
    emit([s](Impl& self) {
      if (auto h = self.handler(self.on_state_)) h(s);
    });
  }

  void start_if_ready() {
    if (dtls_ || terminal_ || !transport_ || !negotiated_params_) return;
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
      if (auto self = weak.lock()) self->shutdown(PeerConnectionState::Closed, "closed by the peer");
    };
    auto dtls = DtlsTransport::create(strand_, certificate_, negotiated_params_->role,
                                      negotiated_params_->remote_fingerprint, std::move(cb));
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
      case PacketKind::Stun:  // the ICE agent answers these on its own sockets
      case PacketKind::Rtp:   // no media sections are negotiated yet
      case PacketKind::Unknown:
        break;
    }
  }

  void on_dtls_connected() {
    set_state(PeerConnectionState::Connected);
    auto weak = weak_from_this();
    SctpTransport::Callbacks cb;
    cb.send_packet = [weak](std::span<const std::uint8_t> p) {
      if (auto self = weak.lock(); self && self->dtls_) (void)self->dtls_->send(p);
    };
    cb.on_connected = [weak] {
      if (auto self = weak.lock()) self->on_sctp_connected();
    };
    cb.on_message = [weak](std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message) {
      if (auto self = weak.lock()) self->on_sctp_message(stream, ppid, std::move(message));
    };
    cb.on_incoming_reset = [weak](std::uint16_t stream) {
      if (auto self = weak.lock()) self->on_incoming_reset(stream);
    };
    cb.on_writable = [weak] {
      if (auto self = weak.lock()) self->drain();
    };
    cb.on_failed = [weak](std::string reason) {
      if (auto self = weak.lock()) self->shutdown(PeerConnectionState::Failed, std::move(reason));
    };
    auto sctp = SctpTransport::create(strand_, kDefaultSctpPort, negotiated_params_->remote_sctp_port, kMaxMessageSize,
                                      std::move(cb));
    if (!sctp) {
      shutdown(PeerConnectionState::Failed, sctp.error().message);
      return;
    }
    sctp_ = std::move(*sctp);
    if (auto st = sctp_->start(); !st) shutdown(PeerConnectionState::Failed, st.error().message);
  }

  void on_sctp_connected() {
    if (terminal_ || sctp_up_) return;
    sctp_up_ = true;
    next_stream_ = negotiated_params_->role == DtlsTransport::Role::Client ? 0 : 1;
    auto slots = slots_;
    for (auto& slot : slots) announce(*slot);
  }

  void announce(Slot& slot) {
    auto channel = slot.channel;
    if (channel->ready_state() != DataChannelState::Connecting) return;
    if (next_stream_ >= kMaxStreams) {
      remove_slot(*channel);
      close_channel_now(channel);
      return;
    }
    channel->set_id(next_stream_);
    next_stream_ += 2;
    channel->set_max_message_size(negotiated_params_->remote_max_message_size);
    dcep::Open open{channel->reliability(), 256, channel->label(), channel->protocol()};
    slot.queue.push_front({dcep::kPpidControl, dcep::encode(open), true, 0});
    channel->set_state(DataChannelState::Open);
    emit([channel](Impl&) { channel->fire_open(); });
    drain();
  }

  void on_sctp_message(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message) {
    if (terminal_) return;
    if (ppid == dcep::kPpidControl) {
      on_dcep(stream, message);
      return;
    }
    auto slot = slot_of_stream(stream);
    if (!slot) return;
    DataChannelMessage m;
    switch (ppid) {
      case dcep::kPpidString: m = {std::move(message), false}; break;
      case dcep::kPpidBinary: m = {std::move(message), true}; break;
      case dcep::kPpidStringEmpty: m = {{}, false}; break;
      case dcep::kPpidBinaryEmpty: m = {{}, true}; break;
      default: return;  // not a data channel payload
    }
    emit([channel = slot->channel, m = std::move(m)](Impl&) mutable { channel->fire_message(std::move(m)); });
  }

  void on_dcep(std::uint16_t stream, std::span<const std::uint8_t> bytes) {
    auto message = dcep::decode(bytes);
    if (!message) {
      shutdown(PeerConnectionState::Failed, message.error().message);
      return;
    }
    auto slot = slot_of_stream(stream);
    if (std::holds_alternative<dcep::Ack>(*message)) {
      if (slot) slot->acked = true;
      return;
    }
    const auto& open = std::get<dcep::Open>(*message);
    // The peer opens streams of its own parity only (even for the DTLS client).
    bool peer_parity = (stream % 2 == 0) == (negotiated_params_->role == DtlsTransport::Role::Server);
    if (slot || !peer_parity || stream >= kMaxStreams) {
      shutdown(PeerConnectionState::Failed, "DCEP: OPEN on stream " + std::to_string(stream) + " not allowed");
      return;
    }
    auto channel = std::make_shared<DataChannel>(open.label, open.reliability, open.protocol,
                                                 std::weak_ptr<detail::ChannelOwner>(weak_from_this()));
    channel->set_id(stream);
    channel->set_max_message_size(negotiated_params_->remote_max_message_size);
    channel->set_state(DataChannelState::Open);
    auto s = make_slot(channel);
    s->acked = true;
    s->queue.push_back({dcep::kPpidControl, dcep::encode(dcep::Ack{}), true, 0});
    slots_.push_back(s);
    drain();
    emit([channel](Impl& self) {
      if (auto h = self.handler(self.on_data_channel_)) h(channel);
    });
    emit([channel](Impl&) { channel->fire_open(); });
  }

  void on_incoming_reset(std::uint16_t stream) {
    auto slot = slot_of_stream(stream);
    if (!slot) return;
    if (!slot->reset_sent) {
      slot->reset_sent = true;
      sctp_->reset_stream(stream);
    }
    remove_slot(*slot->channel);
    close_channel_now(slot->channel);
  }

  void maybe_reset(Slot& slot) {
    if (!slot.close_pending || slot.reset_sent || !slot.queue.empty() || !sctp_) return;
    slot.reset_sent = true;
    sctp_->reset_stream(*slot.channel->id());
  }

  void drain() {
    if (!sctp_up_ || terminal_) return;
    bool progress = true;
    while (progress) {
      progress = false;
      auto slots = slots_;
      for (auto& slot : slots) {
        if (slot->queue.empty()) continue;
        Outgoing& out = slot->queue.front();
        auto r = slot->channel->reliability();
        SctpTransport::SendParams p;
        p.stream = *slot->channel->id();
        p.ppid = out.ppid;
        if (!out.control) {
          p.unordered = !r.ordered && slot->acked;
          p.max_retransmits = r.max_retransmits;
          p.max_packet_life_time_ms = r.max_packet_life_time_ms;
        }
        auto outcome = sctp_->send(p, out.bytes);
        if (outcome == SctpTransport::SendOutcome::WouldBlock) return;
        // Sent, or refused for good: either way the message leaves the queue.
        if (out.counted && slot->channel->release_buffered(out.counted)) {
          emit([channel = slot->channel](Impl&) { channel->fire_buffered_amount_low(); });
        }
        slot->queue.pop_front();
        maybe_reset(*slot);
        progress = true;
        if (!sctp_) return;
      }
    }
  }

  std::shared_ptr<Slot> slot_of(const DataChannel& channel) const {
    for (const auto& s : slots_) {
      if (s->channel.get() == &channel) return s;
    }
    return nullptr;
  }
  std::shared_ptr<Slot> slot_of_stream(std::uint16_t stream) const {
    for (const auto& s : slots_) {
      if (s->channel->id() == stream) return s;
    }
    return nullptr;
  }
  void remove_slot(const DataChannel& channel) {
    std::erase_if(slots_, [&](const auto& s) { return s->channel.get() == &channel; });
  }

  void close_channel_now(const std::shared_ptr<DataChannel>& channel) {
    if (channel->ready_state() == DataChannelState::Closed) return;
    channel->set_state(DataChannelState::Closed);
    emit([channel](Impl&) { channel->fire_close(); });
  }

  // The one way into a final state: closes every channel and releases the transports.
  void shutdown(PeerConnectionState final_state, std::string reason) {
    if (terminal_) return;
    terminal_ = true;
    {
      std::lock_guard lock(reason_mutex_);
      reason_ = std::move(reason);
    }
    set_state(final_state);
    auto slots = std::move(slots_);
    slots_.clear();
    for (auto& slot : slots) close_channel_now(slot->channel);
    if (dtls_ && final_state == PeerConnectionState::Closed) dtls_->close();
    if (transport_) transport_->set_receiver({}, {});
    transport_.reset();
    if (ice_) ice_->close();
    sctp_up_ = false;
    // The transports may be on the stack below us (a failure reported from inside them); they are
    // released by a later task.
    run([dtls = std::move(dtls_), sctp = std::move(sctp_)](Impl&) {});
  }

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  const Certificate certificate_;
  const std::string ice_ufrag_;
  const std::string ice_pwd_;
  const std::uint64_t session_id_;
  std::unique_ptr<IceSide> ice_;  // none with an external transport; set once, before any use

  mutable std::mutex sig_mutex_;
  SignalingState signaling_ = SignalingState::Stable;
  bool negotiated_ = false;
  std::optional<SessionDescriptionText> local_;
  std::optional<SessionDescriptionText> remote_;
  std::optional<sdp::SessionDescription> remote_model_;

  std::atomic<PeerConnectionState> state_{PeerConnectionState::New};
  std::atomic<bool> closing_{false};
  mutable std::mutex reason_mutex_;
  std::string reason_;
  mutable std::mutex handlers_mutex_;

  // Strand only.
  bool terminal_ = false;
  std::optional<Negotiated> negotiated_params_;
  std::shared_ptr<DatagramTransport> transport_;
  std::vector<std::vector<std::uint8_t>> early_;
  std::unique_ptr<DtlsTransport> dtls_;
  std::unique_ptr<SctpTransport> sctp_;
  bool sctp_up_ = false;
  std::uint16_t next_stream_ = 0;
  std::vector<std::shared_ptr<Slot>> slots_;
};

Result<std::shared_ptr<PeerConnection>> PeerConnection::create(std::shared_ptr<const SettingEngine> settings,
                                                               Configuration configuration,
                                                               boost::asio::any_io_executor ex) {
  auto certificate = Certificate::generate();
  if (!certificate) return std::unexpected(certificate.error());
  bool with_ice = !settings->external_transport;
  auto impl = std::make_shared<Impl>(std::move(settings), std::move(configuration), ex, std::move(*certificate));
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
