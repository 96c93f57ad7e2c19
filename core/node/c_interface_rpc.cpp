// The peer-RPC family of the C interface.
#include "core/node/c_handle.hpp"

using zv::node::device_id;
using zv::node::node_of;
using zv::node::owned_text;

ZV_EXPORT uint8_t zv_node_send_peer_rpc(ZvNodeHandle handle, const char* target_device_id, const char* request_id,
                                        const char* method, const char* payload_json) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    const auto target = device_id(target_device_id);
    if (!target) return 0;
    return node_of(handle).send_peer_rpc(*target, owned_text(request_id), owned_text(method), owned_text(payload_json))
                   ? 1
                   : 0;
  });
}

ZV_EXPORT uint8_t zv_node_reply_peer_rpc(ZvNodeHandle handle, const char* target_device_id, const char* request_id,
                                         uint8_t ok, const char* payload_json) {
  return zv::node::c_guard(__func__, [&] {
    if (!handle) return 0;
    const auto target = device_id(target_device_id);
    if (!target) return 0;
    return node_of(handle).reply_peer_rpc(*target, owned_text(request_id), ok != 0, owned_text(payload_json)) ? 1 : 0;
  });
}
