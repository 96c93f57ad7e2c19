// The core-owned signaling connection of the C interface.
#include "core/node/c_handle.hpp"

ZV_EXPORT uint8_t zv_node_connect_signaling(ZvNodeHandle handle, const char* server, const char* token,
                                            const char* device_id, const char* device_name, uint8_t platform,
                                            uint8_t role, const char* os_version, uint16_t screen_width,
                                            uint16_t screen_height, uint16_t max_fps) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    using zv::node::owned_text;
    auto spec = zv::node::presence_from_c(device_id, device_name, platform, role, os_version, screen_width,
                                          screen_height, max_fps);
    return zv::node::node_of(handle).connect_signaling(owned_text(server), owned_text(token), std::move(spec)) ? 1 : 0;
  });
}
