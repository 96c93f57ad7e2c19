#pragma once
// The ICE servers of a peer connection: a media session's from the TURN credentials the server hands out with
// each session, and the STUN-only list of every peer-RPC tunnel (and of a session whose server listed nothing
// usable).
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/signaling_records.hpp"
#include "core/rtc/api.hpp"

namespace zv::rtc_session {

// Built-in STUN servers, used until a session's server has named a usable one. Deployments set their own; the
// addresses here are documentation addresses, so that nothing leaves a machine that was never configured.
inline constexpr std::array<std::string_view, 3> DEFAULT_STUN_URLS{"stun:192.0.2.1:3478", "stun:192.0.2.2:3478",
                                                                   "stun:192.0.2.3:3478"};

// The STUN servers that the latest media session's server named: at most kMax URLs, replaced whenever a session
// derives a non-empty list, never cleared.
class StunOverrideList {
 public:
  static constexpr std::size_t kMax = 4;

  // Replaces the list when urls is not empty (keeping the first kMax).
  void replace(std::vector<std::string> urls);
  // The list, or none when it was never set.
  std::optional<std::vector<std::string>> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> urls_;
};

// The process's list, shared by every session and tunnel.
StunOverrideList& stun_override_urls();

// The ICE servers of a media session: public STUN servers that are not also TURN servers, then one entry with the
// TURN URLs in the order UDP, TCP, TLS (only when user name and credential are both set). Updates `overrides`;
// falls back to build_p2p_only_rtc_config when nothing usable is left. Never fails.
rtc::Configuration build_rtc_config(const messages::TurnCredentials& turn,
                                    StunOverrideList& overrides = stun_override_urls());

// One STUN-only entry: the override list when it holds any URL, else DEFAULT_STUN_URLS.
rtc::Configuration build_p2p_only_rtc_config(const StunOverrideList& overrides = stun_override_urls());

}  // namespace zv::rtc_session
