// The C interface: each function converts its arguments (texts lossily to UTF-8, device identifiers to UUIDs,
// codes to enumerations) and calls the node operation on the calling thread.
#include <memory>
#include <string>

#include "core/messages/device_records.hpp"
#include "core/node/c_handle.hpp"
#include "core/node/event_callback.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/node.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"

struct ZvNode {
  std::unique_ptr<zv::node::ZVNode> node;
};

using zv::node::device_id;
using zv::node::owned_text;

namespace {

// Codes 0 to 3 as the records number them, 4 for this platform, anything else macos.
zv::messages::DevicePlatform platform_code(std::uint8_t code) {
  return code == 4 ? zv::messages::DevicePlatform::linux : zv::messages::platform_from_code(code);
}

}  // namespace

ZvNodeHandle zv::node::create_node_handle(const CBridgeCallback& table, NodeOptions options) {
  auto node = ZVNode::create(bridge_callback(table), std::move(options));
  if (!node) return nullptr;
  return new ZvNode{std::move(*node)};
}

zv::node::ZVNode& zv::node::node_of(ZvNodeHandle handle) { return *handle->node; }

std::string zv::node::owned_text(const char* text) { return text ? zv::text::utf8_lossy(text) : std::string(); }

std::optional<zv::Uuid> zv::node::device_id(const char* text) {
  auto id = zv::Uuid::parse(owned_text(text));
  return id ? std::optional<zv::Uuid>(*id) : std::nullopt;
}

zv::node::PresenceSpec zv::node::presence_from_c(const char* device_id_text, const char* device_name,
                                                 uint8_t platform, uint8_t role, const char* os_version,
                                                 uint16_t screen_width, uint16_t screen_height, uint16_t max_fps) {
  PresenceSpec spec;
  spec.device_id = device_id(device_id_text).value_or(zv::Uuid::new_v4());
  spec.device_name = owned_text(device_name);
  spec.platform = platform_code(platform);
  spec.role = zv::messages::role_from_code(role);
  spec.os_version = owned_text(os_version);
  spec.screen_width = screen_width;
  spec.screen_height = screen_height;
  spec.max_fps = max_fps;
  return spec;
}

ZV_EXPORT ZvNodeHandle zv_node_create(const CBridgeCallback* callbacks) {
  return zv::node::c_guard(__func__, [&] {
    zv::node::NodeOptions options;
    options.rtc_tunnels = true;
    return callbacks ? zv::node::create_node_handle(*callbacks, std::move(options)) : nullptr;
  });
}

ZV_EXPORT void zv_node_destroy(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    if (handle->node->on_runtime_thread()) {
      // Releasing the node waits for its threads; from one of them that would never end.
      zv::runtime::trace::error("node", "zv_node_destroy refused on a core worker thread");
      return;
    }
    delete handle;
  });
}

ZV_EXPORT uint8_t zv_node_set_identity_seed(ZvNodeHandle handle, const char* seed_b64, const char* pinned_keys_json) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    return handle->node->set_identity_seed(owned_text(seed_b64), owned_text(pinned_keys_json)).has_value() ? 1 : 0;
  });
}

ZV_EXPORT void zv_node_set_app_version(ZvNodeHandle handle, const char* version) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) handle->node->set_app_version(owned_text(version));
  });
}

ZV_EXPORT void zv_node_set_device_environment(ZvNodeHandle handle, const char* hardware_model,
                                              const char* hardware_identifier, const char* chip_name,
                                              const char* os_build, const char* network_env) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    handle->node->set_device_environment(owned_text(hardware_model), owned_text(hardware_identifier),
                                         owned_text(chip_name), owned_text(os_build), owned_text(network_env));
  });
}

ZV_EXPORT void zv_node_clear_pinned_peer(ZvNodeHandle handle, const char* device_id_text) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    if (auto id = device_id(device_id_text)) handle->node->clear_pinned_peer(*id);
  });
}

ZV_EXPORT void zv_node_external_ws_connected(ZvNodeHandle handle, const char* device_id_text,
                                             const char* device_name, uint8_t platform, uint8_t role,
                                             const char* os_version, uint16_t screen_width, uint16_t screen_height,
                                             uint16_t max_fps) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return;
    handle->node->external_ws_connected(zv::node::presence_from_c(device_id_text, device_name, platform, role,
                                                                  os_version, screen_width, screen_height, max_fps));
  });
}

ZV_EXPORT void zv_node_external_ws_on_message(ZvNodeHandle handle, const char* frame) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) handle->node->external_ws_on_message(owned_text(frame));
  });
}

ZV_EXPORT void zv_node_external_ws_disconnected(ZvNodeHandle handle, const char* reason) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) handle->node->external_ws_disconnected(owned_text(reason));
  });
}

ZV_EXPORT void zv_node_ping_signaling(ZvNodeHandle handle) {
  return zv::node::c_guard(__func__, [&] {
    if (handle) handle->node->ping_signaling();
  });
}
