#pragma once
// The limits of the watches each side of a session runs on its link: the host's watch of the client's messages,
// the client's media watchdog (stall report, keyframe requests, disconnect), and the waits after a disconnected
// transition. The limits are fixed when the watch starts, by whether the route is relayed then.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zv::rtc_session {

inline constexpr std::string_view kClientInactiveReason = "client_inactive_timeout";
inline constexpr std::string_view kClientBackgroundReason = "client_background_timeout";
inline constexpr std::string_view kPeerDisconnectedReason = "peer_disconnected";

inline constexpr std::chrono::seconds kClientActivityTick{2};
inline constexpr std::chrono::milliseconds kMediaWatchdogTick{400};
// How long the host lets a disconnected connection come back before the session ends.
inline constexpr std::chrono::seconds kHostDisconnectGrace{8};
// The client's periodic analytics records: at connect, 2 s later, then every 15 s.
inline constexpr std::chrono::seconds kFirstAnalyticsGap{2};
inline constexpr std::chrono::seconds kAnalyticsPeriod{15};

struct ClientActivityLimits {
  std::uint64_t inactive_ms = 0;
  std::uint64_t background_ms = 0;
};
ClientActivityLimits client_activity_limits(bool relayed);
// The end reason of a client silent for idle_ms (strictly over its limit), or none.
std::optional<std::string_view> client_activity_end(const ClientActivityLimits& limits, std::uint64_t idle_ms,
                                                    bool backgrounded);

struct MediaWatchdogLimits {
  std::uint64_t buffering_ms = 0;
  std::uint64_t keyframe_interval_ms = 0;
  std::uint64_t disconnect_ms = 0;
};
MediaWatchdogLimits media_watchdog_limits(bool relayed);

// How long the client lets a disconnected connection come back.
std::chrono::seconds client_disconnect_grace(bool relayed);

}  // namespace zv::rtc_session
