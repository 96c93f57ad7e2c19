#pragma once
// The signalling of a peer RPC tunnel: the signed offer and answer and the trickled candidates, each one
// "__zv.p2p.sig" peer-RPC message through the server, plain (the SDP signature under the tunnel label is what
// protects the tunnel from the server). Relayed candidates never travel: tunnels run over direct paths only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/messages/signaling_messages.hpp"
#include "core/rtc/peer_connection.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::p2p_rpc {

inline constexpr std::string_view kTunnelSignalMethod = "__zv.p2p.sig";
inline constexpr std::string_view kTunnelSignalRequestPrefix = "p2psig-";

using SignalingQueue = runtime::Sender<messages::ClientToServerMsg>;

// An offer (Kind 0) or an answer (Kind 1): the SDP with its signer's key and signature texts, empty when the
// peer left them out (they then fail verification).
template <int Kind>
struct SignedTunnelSdp {
  Uuid tunnel_id;
  std::string sdp;
  std::string signer_pubkey;
  std::string sdp_sig;

  friend bool operator==(const SignedTunnelSdp&, const SignedTunnelSdp&) = default;
};
using TunnelOffer = SignedTunnelSdp<0>;
using TunnelAnswer = SignedTunnelSdp<1>;

struct TunnelIce {
  Uuid tunnel_id;
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;

  friend bool operator==(const TunnelIce&, const TunnelIce&) = default;
};

// "sig" "offer", "answer" or "ice".
using P2pSignalPayload = std::variant<TunnelOffer, TunnelAnswer, TunnelIce>;

// Compact JSON, "sig" first, the fields in declaration order (null for an absent media id or line index).
std::string write_signal_payload(const P2pSignalPayload& payload);
// "sig" anywhere, unknown keys ignored; "tunnel_id" and "sdp" (or "candidate") required.
Result<P2pSignalPayload> read_signal_payload(std::string_view text);

// "p2psig-" and the 32 hex digits of a new random UUID.
std::string new_signal_request_id();

// True for a candidate of the relayed type, written in any letter case.
bool is_relay_candidate(std::string_view candidate);

// Puts the payload on the queue as a "peer_rpc" to target; a closed queue loses it silently.
void send_sig_payload(const SignalingQueue& queue, const Uuid& target, const P2pSignalPayload& payload);

// The local candidates of one tunnel side, held until its offer or answer has gone out and then sent in the order
// they were gathered.
class OrderedIceSender {
 public:
  OrderedIceSender(SignalingQueue queue, Uuid peer, Uuid tunnel_id);

  // One local candidate; relayed ones and the end of gathering are dropped.
  void on_local_candidate(const std::optional<rtc::IceCandidateInit>& candidate);
  // The description has been sent: sends what was held, in order, and every later candidate at once.
  void flush();

 private:
  const SignalingQueue queue_;
  const Uuid peer_;
  const Uuid tunnel_id_;
  std::mutex mutex_;
  bool description_sent_ = false;
  std::vector<TunnelIce> queued_;
};

// Registers the sender as the connection's local-candidate handler.
std::shared_ptr<OrderedIceSender> install_ordered_ice_sender(rtc::PeerConnection& peer_connection,
                                                             const Uuid& tunnel_id, const Uuid& peer,
                                                             SignalingQueue queue);

}  // namespace zv::p2p_rpc
