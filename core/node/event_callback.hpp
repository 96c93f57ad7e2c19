#pragma once
// The core's event interface: everything the node, its signaling link, the media sessions and the peer-RPC code
// report to the application goes through one shared CoreEventCallback. Its one production implementation calls
// the application's C callback table (bridge_callback); tests implement it to record.
//
// Implementations must be usable from several threads at once: each task raises its own events.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/node/include/zvcore.h"
#include "core/session/event_sink.hpp"

namespace zv::node {

// Media-session events are declared with the sessions; the node's interface adds its own.
using rtc_session::ClientTelemetry;
using rtc_session::VideoFrame;

class CoreEventCallback : public rtc_session::EventSink {
 public:
  virtual void on_devices_updated(std::string_view devices_json) = 0;
  // Never negative.
  virtual void on_signaling_rtt(std::int32_t rtt_ms) = 0;
  virtual void on_ws_outbound_text(std::string_view text) = 0;
  virtual void on_peer_rpc_request(std::string_view sender_id, std::string_view sender_name,
                                   std::string_view request_id, std::string_view method,
                                   std::string_view payload_json) = 0;
  virtual void on_peer_rpc_result(std::string_view sender_id, std::string_view request_id, bool ok,
                                  std::string_view payload_json) = 0;
};

// The event interface over a copy of the application's table: each operation converts its arguments and calls
// its slot with the table's context; a null slot is skipped (owned arguments are still released).
std::shared_ptr<CoreEventCallback> bridge_callback(const CBridgeCallback& table);

}  // namespace zv::node
