#include "core/session/link_health.hpp"

namespace zv::rtc_session {

ClientActivityLimits client_activity_limits(bool relayed) {
  return relayed ? ClientActivityLimits{22000, 65000} : ClientActivityLimits{15000, 55000};
}

std::optional<std::string_view> client_activity_end(const ClientActivityLimits& limits, std::uint64_t idle_ms,
                                                    bool backgrounded) {
  if (idle_ms <= (backgrounded ? limits.background_ms : limits.inactive_ms)) return std::nullopt;
  return backgrounded ? kClientBackgroundReason : kClientInactiveReason;
}

MediaWatchdogLimits media_watchdog_limits(bool relayed) {
  return relayed ? MediaWatchdogLimits{3200, 2200, 10500} : MediaWatchdogLimits{2000, 1400, 6500};
}

std::chrono::seconds client_disconnect_grace(bool relayed) { return std::chrono::seconds(relayed ? 7 : 4); }

}  // namespace zv::rtc_session
