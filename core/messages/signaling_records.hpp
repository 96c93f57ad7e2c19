#pragma once
// The records that the session messages carry: the caller's quality preset, the relay access and the
// limits that the server grants one session.
#include <cstdint>
#include <string>
#include <vector>

#include "core/messages/json_record.hpp"

namespace zv::messages {

enum class StreamQualityPreset : std::uint8_t { office_sharp, balanced, fps_ultra_low_latency };

// The C interface's preset codes: 0 office_sharp, 2 fps_ultra_low_latency, every other code balanced.
StreamQualityPreset preset_from_code(std::int64_t code);

struct TurnCredentials {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
  std::uint32_t ttl_seconds = 0;

  friend bool operator==(const TurnCredentials&, const TurnCredentials&) = default;
};

struct BandwidthPolicy {
  std::uint32_t p2p_max_kbps = 0;
  std::uint32_t relay_max_kbps = 0;
  std::uint16_t target_fps = 0;
  bool allow_444_chroma = false;

  friend bool operator==(const BandwidthPolicy&, const BandwidthPolicy&) = default;
};

constexpr auto json_descriptor(json::Tag<StreamQualityPreset>) {
  return json::enumeration<StreamQualityPreset>("StreamQualityPreset", "office_sharp", "balanced",
                                                "fps_ultra_low_latency");
}

constexpr auto json_descriptor(json::Tag<TurnCredentials>) {
  using namespace json;
  using T = TurnCredentials;
  return record<T>("TurnCredentials", field("urls", &T::urls), field("username", &T::username),
                   field("credential", &T::credential), field("ttl_seconds", &T::ttl_seconds));
}

constexpr auto json_descriptor(json::Tag<BandwidthPolicy>) {
  using namespace json;
  using T = BandwidthPolicy;
  return record<T>("BandwidthPolicy", field("p2p_max_kbps", &T::p2p_max_kbps),
                   field("relay_max_kbps", &T::relay_max_kbps), field("target_fps", &T::target_fps),
                   field("allow_444_chroma", &T::allow_444_chroma));
}

}  // namespace zv::messages
