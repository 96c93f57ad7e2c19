#pragma once
// What this device tells the server about itself when a signaling link registers it.
#include <cstdint>
#include <string>

#include "core/messages/device_records.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::node {

// The presence parameters of this device; its device_id is the node's own identifier once a link has started.
struct PresenceSpec {
  std::string device_name;
  std::string os_version;
  Uuid device_id;
  std::uint16_t screen_width = 0;
  std::uint16_t screen_height = 0;
  std::uint16_t max_fps = 0;
  messages::DeviceRole role = messages::DeviceRole::both;
  messages::DevicePlatform platform = messages::DevicePlatform::macos;
};

}  // namespace zv::node
