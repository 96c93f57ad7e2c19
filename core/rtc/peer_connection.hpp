#pragma once
// A peer connection: offer/answer signalling over our SDP subset, DTLS over a datagram transport
// that the ICE agent provides, SCTP data channels on top, and media tracks over DTLS-SRTP beside
// them (track.hpp says how tracks are used).
//
// Methods are safe from any thread. Events run on the connection's executor (a strand of the
// Api's executor), one at a time, never under a lock of this module. The connection owns every
// task it starts; close() ends them, telling the peer first (an SCTP ABORT, then a DTLS
// close_notify), and the peer's own clean close is reported as Closed.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ice/candidate/candidate_pair.hpp"
#include "core/rtc/api.hpp"
#include "core/rtc/data_channel.hpp"
#include "core/rtc/datagram_transport.hpp"
#include "core/rtc/session_description.hpp"
#include "core/rtc/track.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/error.hpp"

namespace zv::rtc {

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

std::string_view to_string(PeerConnectionState state);

// failure_reason() after the peer closed the connection on purpose.
inline constexpr std::string_view kClosedByPeer = "closed by the peer";

class PeerConnection {
 public:
  // Timers of the connection and of its ICE agent run on clock.
  static Result<std::shared_ptr<PeerConnection>> create(std::shared_ptr<const SettingEngine> settings,
                                                        std::shared_ptr<const MediaEngine> media,
                                                        InterceptorRegistry interceptors, Configuration configuration,
                                                        boost::asio::any_io_executor ex,
                                                        std::shared_ptr<runtime::Clock> clock);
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

  // Sends the track on a media section of its own, in the order tracks are added; only before the first
  // description, with a codec of the media engine. The sender reads the RTCP about the track's stream.
  Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track);
  // Each track the peer sends, once the exchange of descriptions is complete.
  void on_track(std::function<void(std::shared_ptr<RemoteTrack>)> handler);
  // What the media half counted: packets sent and received, and every arriving one that was dropped, by reason.
  RtpCounters rtp_counters() const;
  // Datagrams the ICE agent read and then dropped because this connection did not take them in time; 0 with an
  // external transport.
  std::uint64_t inbound_datagrams_dropped() const;

  // Idempotent; the state becomes Closed, every channel closes and every task of the connection ends. The peer is
  // told (SCTP ABORT, DTLS close_notify) before the ICE agent closes its sockets.
  void close();
  PeerConnectionState connection_state() const;
  SignalingState signaling_state() const;
  // Why the connection failed or closed: empty after our own close(), kClosedByPeer after the peer's.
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
