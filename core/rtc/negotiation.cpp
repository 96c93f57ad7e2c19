#include "core/rtc/negotiation.hpp"

namespace zv::rtc {
namespace {

constexpr std::string_view kDataMid = "0";

bool valid_ice_chars(const std::string& s, std::size_t min) {
  if (s.size() < min || s.size() > 256) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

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

Negotiated settle(const sdp::SessionDescription& remote, bool dtls_client, bool offerer) {
  const sdp::MediaSection& m = *remote.data_section();
  std::size_t max = m.max_message_size.value_or(kDefaultRemoteMaxMessageSize);
  if (max == 0 || max > kMaxMessageSize) max = kMaxMessageSize;  // 0 announces no limit
  Negotiated n;
  n.dtls_client = dtls_client;
  n.remote_fingerprint = *remote.fingerprint_of(m);
  n.ice_controlling = offerer;
  n.remote_ufrag = *remote.ice_ufrag_of(m);
  n.remote_pwd = *remote.ice_pwd_of(m);
  n.remote_sctp_port = m.sctp_port.value_or(kDefaultSctpPort);
  n.remote_max_message_size = max;
  return n;
}

}  // namespace

Negotiation::Negotiation(LocalIdentity local) : local_(std::move(local)) {}

sdp::SessionDescription Negotiation::base_description() const {
  sdp::SessionDescription d;
  d.session_id = local_.session_id;
  d.msid_semantic_wms = true;
  return d;
}

sdp::MediaSection Negotiation::data_section(std::string mid, sdp::SetupRole setup) const {
  sdp::MediaSection m;
  m.kind = "application";
  m.port = 9;
  m.protocol = "UDP/DTLS/SCTP";
  m.formats = {"webrtc-datachannel"};
  m.mid = std::move(mid);
  m.transport.ice_ufrag = local_.ice_ufrag;
  m.transport.ice_pwd = local_.ice_pwd;
  m.transport.ice_options = {"trickle"};
  m.transport.fingerprint = local_.fingerprint;
  m.transport.setup = setup;
  m.sctp_port = kDefaultSctpPort;
  m.max_message_size = kMaxMessageSize;
  return m;
}

Result<SessionDescriptionText> Negotiation::create_offer() {
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (state_ == SignalingState::HaveRemoteOffer) return fail("cannot create an offer while answering");
  if (local_text_ && local_text_->type == SdpType::Offer) return *local_text_;
  sdp::SessionDescription d = base_description();
  d.bundle_groups = {{std::string(kDataMid)}};
  d.media.push_back(data_section(std::string(kDataMid), sdp::SetupRole::ActPass));
  return SessionDescriptionText{SdpType::Offer, sdp::write(d)};
}

Result<SessionDescriptionText> Negotiation::create_answer() {
  std::lock_guard lock(mutex_);
  if (state_ != SignalingState::HaveRemoteOffer) return fail("create_answer needs a remote offer");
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

Result<Applied> Negotiation::set_local(const SessionDescriptionText& desc) {
  auto model = sdp::parse(desc.sdp);
  if (!model) return std::unexpected(model.error());
  const sdp::MediaSection* data = model->data_section();
  if (!data) return fail("SDP: no data channel section");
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
    bool dtls_client = model->setup_of(*data) != sdp::SetupRole::Passive;
    applied.negotiated = settle(*remote_model_, dtls_client, false);
    negotiated_ = true;
    state_ = SignalingState::Stable;
  }
  local_text_ = desc;
  return applied;
}

Result<Applied> Negotiation::set_remote(const SessionDescriptionText& desc) {
  auto model = sdp::parse(desc.sdp);
  if (!model) return std::unexpected(model.error());
  if (auto st = validate_remote(*model, desc.type); !st) return std::unexpected(st.error());
  Applied applied;
  // Candidates may come inside the description as well as trickled.
  applied.candidates = model->data_section()->candidates;
  std::lock_guard lock(mutex_);
  if (state_ == SignalingState::Closed) return fail("peer connection closed");
  if (negotiated_) return fail("renegotiation is not supported");
  if (desc.type == SdpType::Offer) {
    if (state_ != SignalingState::Stable) return fail("set_remote_description: an offer is not expected now");
    state_ = SignalingState::HaveRemoteOffer;
  } else {
    if (state_ != SignalingState::HaveLocalOffer) return fail("set_remote_description: no local offer");
    // The offerer is the DTLS client when the answer is passive.
    bool dtls_client = model->setup_of(*model->data_section()).value_or(sdp::SetupRole::Active) !=
                       sdp::SetupRole::Active;
    applied.negotiated = settle(*model, dtls_client, true);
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
