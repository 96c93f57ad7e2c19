#include "core/tunnel/tunnel_signal.hpp"

#include <algorithm>

#include "core/messages/json_record.hpp"
#include "core/runtime/text.hpp"

namespace zv::p2p_rpc {

template <int Kind>
constexpr auto json_descriptor(messages::json::Tag<SignedTunnelSdp<Kind>>) {
  using namespace messages::json;
  using S = SignedTunnelSdp<Kind>;
  return record<S>(Kind == 0 ? "Offer" : "Answer", field("tunnel_id", &S::tunnel_id), field("sdp", &S::sdp),
                   defaulted("signer_pubkey", &S::signer_pubkey), defaulted("sdp_sig", &S::sdp_sig));
}

constexpr auto json_descriptor(messages::json::Tag<TunnelIce>) {
  using namespace messages::json;
  return record<TunnelIce>("Ice", field("tunnel_id", &TunnelIce::tunnel_id),
                           field("candidate", &TunnelIce::candidate), defaulted("sdp_mid", &TunnelIce::sdp_mid),
                           defaulted("sdp_mline_index", &TunnelIce::sdp_mline_index));
}

constexpr auto json_descriptor(messages::json::Tag<P2pSignalPayload>) {
  return messages::json::family<P2pSignalPayload>("P2pSignalPayload", "sig", "offer", "answer", "ice");
}

std::string write_signal_payload(const P2pSignalPayload& payload) { return messages::json::encode(payload); }

Result<P2pSignalPayload> read_signal_payload(std::string_view text) {
  return messages::json::decode<P2pSignalPayload>(text);
}

std::string new_signal_request_id() {
  std::string id = Uuid::new_v4().to_string();
  std::erase(id, '-');
  return std::string(kTunnelSignalRequestPrefix) + id;
}

bool is_relay_candidate(std::string_view candidate) {
  return text::ascii_lower(candidate).find(" typ relay") != std::string::npos;
}

void send_sig_payload(const SignalingQueue& queue, const Uuid& target, const P2pSignalPayload& payload) {
  (void)queue.send(messages::client_to_server::PeerRpc{target, new_signal_request_id(),
                                                       std::string(kTunnelSignalMethod),
                                                       write_signal_payload(payload)});
}

OrderedIceSender::OrderedIceSender(SignalingQueue queue, Uuid peer, Uuid tunnel_id)
    : queue_(std::move(queue)), peer_(peer), tunnel_id_(tunnel_id) {}

void OrderedIceSender::on_local_candidate(const std::optional<rtc::IceCandidateInit>& candidate) {
  if (!candidate || candidate->candidate.empty() || is_relay_candidate(candidate->candidate)) return;
  TunnelIce ice{tunnel_id_, candidate->candidate, candidate->sdp_mid, candidate->sdp_mline_index};
  {
    // The test here and the flag's set in flush() share the lock: a candidate is either in the flushed queue or
    // sent after it, never left behind.
    std::lock_guard lock(mutex_);
    if (!description_sent_) {
      queued_.push_back(std::move(ice));
      return;
    }
  }
  send_sig_payload(queue_, peer_, ice);
}

void OrderedIceSender::flush() {
  std::vector<TunnelIce> queued;
  {
    std::lock_guard lock(mutex_);
    description_sent_ = true;
    queued.swap(queued_);
  }
  for (const auto& ice : queued) send_sig_payload(queue_, peer_, ice);
}

std::shared_ptr<OrderedIceSender> install_ordered_ice_sender(rtc::PeerConnection& peer_connection,
                                                             const Uuid& tunnel_id, const Uuid& peer,
                                                             SignalingQueue queue) {
  auto sender = std::make_shared<OrderedIceSender>(std::move(queue), peer, tunnel_id);
  peer_connection.on_ice_candidate(
      [sender](std::optional<rtc::IceCandidateInit> candidate) { sender->on_local_candidate(candidate); });
  return sender;
}

}  // namespace zv::p2p_rpc
