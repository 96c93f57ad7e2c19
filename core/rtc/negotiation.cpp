#include "core/rtc/negotiation.hpp"

#include <algorithm>

#include "core/rtc/media_sdp.hpp"

namespace zv::rtc {
namespace {

constexpr std::string_view kRtpProtocol = "UDP/TLS/RTP/SAVPF";

bool valid_ice_chars(const std::string& s, std::size_t min) {
  if (s.size() < min || s.size() > 256) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

bool sends(sdp::Direction d) { return d == sdp::Direction::SendRecv || d == sdp::Direction::SendOnly; }
bool receives(sdp::Direction d) { return d == sdp::Direction::SendRecv || d == sdp::Direction::RecvOnly; }

sdp::Direction direction_of(const sdp::MediaSection& m) { return m.direction.value_or(sdp::Direction::SendRecv); }

sdp::Direction make_direction(bool send, bool receive) {
  if (send && receive) return sdp::Direction::SendRecv;
  if (send) return sdp::Direction::SendOnly;
  if (receive) return sdp::Direction::RecvOnly;
  return sdp::Direction::Inactive;
}

// A media section we can take part in: RTP over one transport with RTCP beside it.
bool usable_media(const sdp::MediaSection& m) {
  return m.port != 0 && sdp::is_rtp(m) && sdp::media_kind(m) && m.rtcp_mux;
}

// The offered codecs we support, with the offer's payload types and the feedback both sides have.
std::vector<CodecParameters> common_codecs(const std::vector<CodecParameters>& offered,
                                           const std::vector<CodecParameters>& ours) {
  std::vector<CodecParameters> out;
  for (const auto& o : offered) {
    auto mine = std::find_if(ours.begin(), ours.end(),
                             [&](const CodecParameters& c) { return c.capability.same_codec(o.capability); });
    if (mine == ours.end()) continue;
    CodecParameters c{mine->capability, o.payload_type};
    std::erase_if(c.capability.feedback, [&](const RtcpFeedback& f) {
      return !o.capability.has_feedback(f.type, f.parameter);
    });
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<HeaderExtension> common_extensions(const std::vector<HeaderExtension>& offered,
                                               const std::vector<HeaderExtension>& ours, MediaKind kind) {
  std::vector<HeaderExtension> out;
  for (const auto& o : offered) {
    bool supported = std::any_of(ours.begin(), ours.end(), [&](const HeaderExtension& e) {
      return e.uri == o.uri && std::find(e.kinds.begin(), e.kinds.end(), kind) != e.kinds.end();
    });
    if (supported) out.push_back(o);
  }
  return out;
}

// The sections an answer takes part in: the first data section, and media sections we have a codec for; every
// other section is answered with port 0.
bool answerable(const sdp::SessionDescription& offer, const sdp::MediaSection& m, const MediaEngine& media) {
  if (&m == offer.data_section()) return true;
  return usable_media(m) && !common_codecs(sdp::codecs_of(m), media.codecs(*sdp::media_kind(m))).empty();
}

Status validate_remote(const sdp::SessionDescription& d, SdpType type, const MediaEngine& media) {
  const sdp::MediaSection* m = d.transport_section();
  if (!m) return fail("SDP: every section is rejected");
  // An answer that refuses every section would leave a connection without a transport: refuse the offer instead,
  // so that the offerer hears why at once.
  if (type == SdpType::Offer &&
      std::none_of(d.media.begin(), d.media.end(), [&](const auto& s) { return answerable(d, s, media); })) {
    return fail("SDP: the offer has no section we can answer (no data channel, no media profile or codec of ours)");
  }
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

const CodecParameters* codec_for(const std::vector<CodecParameters>& codecs, const CodecCapability& track) {
  auto it = std::find_if(codecs.begin(), codecs.end(),
                         [&](const CodecParameters& c) { return c.capability.same_codec(track); });
  return it == codecs.end() ? nullptr : &*it;
}

}  // namespace

Negotiation::Negotiation(LocalIdentity local, MediaEngine media) : local_(std::move(local)), media_(std::move(media)) {}

Status Negotiation::add_track(LocalMedia track) {
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (described_) return fail("add_track: tracks are added before the first description (no renegotiation)");
  if (!codec_for(media_.codecs(track.kind), track.codec)) {
    return fail("add_track: no " + std::string(to_string(track.kind)) + " codec " + track.codec.mime_type);
  }
  if (std::any_of(tracks_.begin(), tracks_.end(), [&](const LocalMedia& t) { return t.ssrc == track.ssrc; })) {
    return fail("add_track: source already in use");
  }
  tracks_.push_back(std::move(track));
  return {};
}

void Negotiation::add_transport(sdp::MediaSection& m, sdp::SetupRole setup) const {
  m.transport.ice_ufrag = local_.ice_ufrag;
  m.transport.ice_pwd = local_.ice_pwd;
  m.transport.ice_options = {"trickle"};
  m.transport.fingerprint = local_.fingerprint;
  m.transport.setup = setup;
}

sdp::MediaSection Negotiation::data_section(std::string mid, sdp::SetupRole setup) const {
  sdp::MediaSection m;
  m.kind = "application";
  m.port = 9;
  m.protocol = "UDP/DTLS/SCTP";
  m.formats = {"webrtc-datachannel"};
  m.mid = std::move(mid);
  add_transport(m, setup);
  m.sctp_port = kDefaultSctpPort;
  m.max_message_size = kMaxMessageSize;
  return m;
}

Result<SessionDescriptionText> Negotiation::create_offer() {
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (state_ == SignalingState::HaveRemoteOffer) return fail("cannot create an offer while answering");
  if (local_text_ && local_text_->type == SdpType::Offer) return *local_text_;
  described_ = true;
  sdp::SessionDescription d;
  d.session_id = local_.session_id;
  d.msid_semantic_wms = true;
  std::vector<std::string> mids;
  for (const auto& track : tracks_) {
    sdp::MediaSection m;
    m.kind = std::string(to_string(track.kind));
    m.protocol = std::string(kRtpProtocol);
    m.mid = std::to_string(d.media.size());
    add_transport(m, sdp::SetupRole::ActPass);
    m.direction = sdp::Direction::SendRecv;
    m.rtcp_mux = true;
    std::vector<HeaderExtension> extensions;
    for (const auto& e : media_.header_extensions()) {
      if (std::find(e.kinds.begin(), e.kinds.end(), track.kind) != e.kinds.end()) extensions.push_back(e);
    }
    sdp::add_extensions(m, extensions);
    sdp::add_codecs(m, media_.codecs(track.kind));
    sdp::add_source(m, {track.stream_id, track.track_id}, track.ssrc, local_.cname);
    mids.push_back(*m.mid);
    d.media.push_back(std::move(m));
  }
  d.media.push_back(data_section(std::to_string(d.media.size()), sdp::SetupRole::ActPass));
  mids.push_back(*d.media.back().mid);
  d.bundle_groups = {mids};
  return SessionDescriptionText{SdpType::Offer, sdp::write(d)};
}

Result<SessionDescriptionText> Negotiation::create_answer() {
  std::lock_guard lock(mutex_);
  if (state_ != SignalingState::HaveRemoteOffer) return fail("create_answer needs a remote offer");
  described_ = true;
  const sdp::SessionDescription& remote = *remote_model_;
  const sdp::MediaSection* data = remote.data_section();
  auto remote_setup = remote.setup_of(*remote.transport_section()).value_or(sdp::SetupRole::ActPass);
  auto setup = remote_setup == sdp::SetupRole::Active ? sdp::SetupRole::Passive : sdp::SetupRole::Active;
  sdp::SessionDescription d;
  d.session_id = local_.session_id;
  d.msid_semantic_wms = true;
  std::vector<bool> used(tracks_.size(), false);
  std::vector<std::string> accepted;
  for (const auto& m : remote.media) {
    if (&m == data) {
      d.media.push_back(data_section(m.mid.value_or(std::to_string(d.media.size())), setup));
      accepted.push_back(d.media.back().mid.value());
      continue;
    }
    if (!answerable(remote, m, media_)) {
      // Sections we do not take part in are refused with port 0.
      sdp::MediaSection rejected;
      rejected.kind = m.kind;
      rejected.port = 0;
      rejected.protocol = m.protocol;
      rejected.formats = m.formats;
      rejected.mid = m.mid;
      d.media.push_back(std::move(rejected));
      continue;
    }
    MediaKind kind = *sdp::media_kind(m);
    const auto codecs = common_codecs(sdp::codecs_of(m), media_.codecs(kind));
    sdp::MediaSection a;
    a.kind = m.kind;
    a.protocol = m.protocol;
    a.mid = m.mid;
    add_transport(a, setup);
    a.rtcp_mux = true;
    std::optional<std::size_t> track;
    if (receives(direction_of(m))) {
      for (std::size_t i = 0; i < tracks_.size() && !track; ++i) {
        if (!used[i] && tracks_[i].kind == kind && codec_for(codecs, tracks_[i].codec)) track = i;
      }
    }
    a.direction = make_direction(track.has_value(), sends(direction_of(m)));
    sdp::add_extensions(a, common_extensions(sdp::extensions_of(m), media_.header_extensions(), kind));
    sdp::add_codecs(a, codecs);
    if (track) {
      used[*track] = true;
      const LocalMedia& t = tracks_[*track];
      sdp::add_source(a, {t.stream_id, t.track_id}, t.ssrc, local_.cname);
    }
    if (a.mid) accepted.push_back(*a.mid);
    d.media.push_back(std::move(a));
  }
  if (!remote.bundle_groups.empty()) d.bundle_groups = {accepted};
  return SessionDescriptionText{SdpType::Answer, sdp::write(d)};
}

Negotiated Negotiation::settle(const sdp::SessionDescription& local, const sdp::SessionDescription& remote,
                               bool dtls_client, bool offerer) const {
  const sdp::MediaSection& transport = *remote.transport_section();
  Negotiated n;
  n.dtls_client = dtls_client;
  n.remote_fingerprint = *remote.fingerprint_of(transport);
  n.ice_controlling = offerer;
  n.remote_ufrag = *remote.ice_ufrag_of(transport);
  n.remote_pwd = *remote.ice_pwd_of(transport);
  const sdp::MediaSection* data = remote.data_section();
  n.data_channels = data && local.data_section();
  if (n.data_channels) {
    std::size_t max = data->max_message_size.value_or(kDefaultRemoteMaxMessageSize);
    if (max == 0 || max > kMaxMessageSize) max = kMaxMessageSize;  // 0 announces no limit
    n.remote_sctp_port = data->sctp_port.value_or(kDefaultSctpPort);
    n.remote_max_message_size = max;
  }
  // Offer and answer list their sections in the same order.
  for (std::size_t i = 0; i < local.media.size() && i < remote.media.size(); ++i) {
    const sdp::MediaSection& ours = local.media[i];
    const sdp::MediaSection& theirs = remote.media[i];
    if (!usable_media(ours) || !usable_media(theirs) || ours.kind != theirs.kind) continue;
    NegotiatedMedia nm;
    nm.mid = ours.mid.value_or(std::to_string(i));
    nm.kind = *sdp::media_kind(ours);
    // The answer's payload types are the offer's; the answerer's list is the one both settled on.
    const sdp::MediaSection& answer = offerer ? theirs : ours;
    auto codecs = common_codecs(sdp::codecs_of(answer), media_.codecs(nm.kind));
    if (codecs.empty()) continue;
    if (sends(direction_of(ours)) && receives(direction_of(theirs))) {
      if (auto msid = sdp::msid_of(ours)) {
        for (std::size_t t = 0; t < tracks_.size(); ++t) {
          if (tracks_[t].track_id == msid->track_id && tracks_[t].kind == nm.kind) {
            if (const CodecParameters* c = codec_for(codecs, tracks_[t].codec)) {
              nm.local_track = t;
              nm.send_codec = *c;
            }
            break;
          }
        }
      }
    }
    for (const auto& e : common_extensions(sdp::extensions_of(answer), media_.header_extensions(), nm.kind)) {
      if (e.uri == kTransportCcExtensionUri) nm.transport_cc_id = e.id;
    }
    if (receives(direction_of(ours)) && sends(direction_of(theirs))) {
      nm.receive = true;
      nm.receive_codecs = codecs;
      nm.remote_ssrcs = sdp::ssrcs_of(theirs);
      if (auto msid = sdp::msid_of(theirs)) {
        nm.remote_stream_id = msid->stream_id;
        nm.remote_track_id = msid->track_id;
      }
    }
    n.media.push_back(std::move(nm));
  }
  return n;
}

Result<Applied> Negotiation::set_local(const SessionDescriptionText& desc) {
  auto model = sdp::parse(desc.sdp);
  if (!model) return std::unexpected(model.error());
  const sdp::MediaSection* transport = model->transport_section();
  if (!transport) return fail("SDP: every section is rejected");
  Applied applied;
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (desc.type == SdpType::Offer) {
    if (state_ != SignalingState::Stable && state_ != SignalingState::HaveLocalOffer) {
      return fail("set_local_description: an offer is not expected now");
    }
    if (negotiated_) return fail("renegotiation is not supported");
    state_ = SignalingState::HaveLocalOffer;
  } else {
    if (state_ != SignalingState::HaveRemoteOffer) return fail("set_local_description: no remote offer");
    // The answerer is the DTLS client unless it answered passive.
    bool dtls_client = model->setup_of(*transport) != sdp::SetupRole::Passive;
    applied.negotiated = settle(*model, *remote_model_, dtls_client, false);
    negotiated_ = true;
    state_ = SignalingState::Stable;
  }
  described_ = true;
  local_text_ = desc;
  local_model_ = std::move(*model);
  return applied;
}

Result<Applied> Negotiation::set_remote(const SessionDescriptionText& desc) {
  auto model = sdp::parse(desc.sdp);
  if (!model) return std::unexpected(model.error());
  if (auto st = validate_remote(*model, desc.type, media_); !st) return std::unexpected(st.error());
  Applied applied;
  // Candidates may come inside the description as well as trickled.
  for (const auto& m : model->media) {
    if (m.port != 0) applied.candidates.insert(applied.candidates.end(), m.candidates.begin(), m.candidates.end());
  }
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (negotiated_) return fail("renegotiation is not supported");
  if (desc.type == SdpType::Offer) {
    if (state_ != SignalingState::Stable) return fail("set_remote_description: an offer is not expected now");
    state_ = SignalingState::HaveRemoteOffer;
  } else {
    if (state_ != SignalingState::HaveLocalOffer) return fail("set_remote_description: no local offer");
    if (model->media.size() != local_model_->media.size()) {
      return fail("SDP: the answer does not have the offer's sections");
    }
    // Each section the answer accepts answers the offer's section of the same kind.
    for (std::size_t i = 0; i < model->media.size(); ++i) {
      const sdp::MediaSection& theirs = model->media[i];
      const sdp::MediaSection& ours = local_model_->media[i];
      if (theirs.port != 0 && (theirs.kind != ours.kind || theirs.is_data_channel() != ours.is_data_channel())) {
        return fail("SDP: the answer does not match the offer's sections");
      }
    }
    // The offerer is the DTLS client when the answer is passive.
    bool dtls_client = model->setup_of(*model->transport_section()).value_or(sdp::SetupRole::Active) !=
                       sdp::SetupRole::Active;
    applied.negotiated = settle(*local_model_, *model, dtls_client, true);
    negotiated_ = true;
    state_ = SignalingState::Stable;
  }
  remote_text_ = desc;
  remote_model_ = std::move(*model);
  return applied;
}

Status Negotiation::check_candidate(const IceCandidateInit& c) const {
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (!remote_model_) return fail("add_ice_candidate: no remote description");
  if (!c.candidate.empty() && !c.candidate.starts_with("candidate:")) return fail("malformed ICE candidate");
  bool known = !c.sdp_mid && !c.sdp_mline_index;
  for (std::size_t i = 0; i < remote_model_->media.size() && !known; ++i) {
    known = (c.sdp_mid && remote_model_->media[i].mid == *c.sdp_mid) || (c.sdp_mline_index == i);
  }
  if (!known) return fail("ICE candidate for an unknown media section");
  return {};
}

void Negotiation::close() {
  std::lock_guard lock(mutex_);
  state_ = SignalingState::Closed;
}

SignalingState Negotiation::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<SessionDescriptionText> Negotiation::local_description() const {
  std::lock_guard lock(mutex_);
  return local_text_;
}

std::optional<SessionDescriptionText> Negotiation::remote_description() const {
  std::lock_guard lock(mutex_);
  return remote_text_;
}

}  // namespace zv::rtc
