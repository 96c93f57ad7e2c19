#pragma once
// A peer connection: offer/answer signalling over our SDP subset, DTLS over a datagram transport,
// and SCTP data channels on top. Media tracks and the ICE agent plug in beside the data path.
//
// Methods are safe from any thread. Events run on the connection's executor (a strand of the
// Api's executor), one at a time, never under a lock of this module.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ice/candidate/candidate_pair.hpp"
#include "core/rtc/api.hpp"
#include "core/rtc/data_channel.hpp"
#include "core/rtc/datagram_transport.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

enum class SdpType { Offer, Answer };

struct SessionDescriptionText {
  SdpType type = SdpType::Offer;
  std::string sdp;

  friend bool operator==(const SessionDescriptionText&, const SessionDescriptionText&) = default;
};

struct IceCandidateInit {
  std::string candidate;  // "candidate:..." or empty for the end of candidates
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, Closed };

std::string_view to_string(PeerConnectionState state);

// Largest message we accept, as announced in our descriptions.
inline constexpr std::size_t kMaxMessageSize = 256 * 1024;

class PeerConnection {
 public:
  static Result<std::shared_ptr<PeerConnection>> create(std::shared_ptr<const SettingEngine> settings,
                                                        Configuration configuration, boost::asio::any_io_executor ex);
  ~PeerConnection();  // closes
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // The text is fixed once created: setting it as the local description keeps every byte, so a
  // signature over it stays valid.
  Result<SessionDescriptionText> create_offer();
  Result<SessionDescriptionText> create_answer();
  Status set_local_description(const SessionDescriptionText& description);
  // A malformed or unusable description is refused and changes nothing.
  Status set_remote_description(const SessionDescriptionText& description);
  std::optional<SessionDescriptionText> local_description() const;
  std::optional<SessionDescriptionText> remote_description() const;
  Status add_ice_candidate(const IceCandidateInit& candidate);

  Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init = {});

  // Idempotent; the state becomes Closed and every channel closes.
  void close();
  PeerConnectionState connection_state() const;
  SignalingState signaling_state() const;
  // Why the connection failed or closed, empty otherwise.
  std::string failure_reason() const;

  // The datagram path DTLS runs over; may be replaced at any time without a new handshake. The ICE
  // agent installs its own once it has selected a pair, unless the setting engine says that the
  // caller supplies the path.
  void set_transport(std::shared_ptr<DatagramTransport> transport);

  // The pair the ICE agent has selected, or none.
  ice::CandidatePairPtr selected_candidate_pair() const;

  // Local candidates, then once std::nullopt when gathering has ended.
  void on_ice_candidate(std::function<void(std::optional<IceCandidateInit>)> handler);
  void on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> handler);
  void on_peer_connection_state_change(std::function<void(PeerConnectionState)> handler);
  // Each time the agent selects a pair, the first time and on every switch.
  void on_selected_candidate_pair_change(std::function<void(ice::CandidatePairPtr)> handler);

  const SettingEngine& settings() const;
  const Configuration& configuration() const;

  class Impl;

 private:
  explicit PeerConnection(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace zv::rtc
