#pragma once
// The ICE servers of a peer connection: a media session's from the TURN credentials the server hands out with
// each session, and the STUN-only list of every peer-RPC tunnel (and of a session whose server listed nothing
// usable).
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages/signaling_records.hpp"
#include "core/rtc/api.hpp"
// DEFAULT_STUN_URLS: the built-in STUN servers, used until a session's server has named a usable one. They are a
// deployment's build setting (the CMake cache variable ZV_DEFAULT_STUN_URLS) and none unless it names some, so
// that a build nobody configured sends nothing to servers nobody chose.
#include "core/session/default_stun_urls.hpp"

namespace zv::rtc_session {

// DEFAULT_STUN_URLS as texts: what a connection falls back on unless its owner names servers of its own.
std::vector<std::string> built_in_stun_urls();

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
// falls back to build_p2p_only_rtc_config (with `default_stun`) when nothing usable is left. Never fails.
rtc::Configuration build_rtc_config(const messages::TurnCredentials& turn,
                                    const std::vector<std::string>& default_stun = built_in_stun_urls(),
                                    StunOverrideList& overrides = stun_override_urls());

// One STUN-only entry: the override list when it holds any URL, else `default_stun`; no entry at all when both
// are empty.
rtc::Configuration build_p2p_only_rtc_config(const std::vector<std::string>& default_stun = built_in_stun_urls(),
                                             const StunOverrideList& overrides = stun_override_urls());

}  // namespace zv::rtc_session
