#pragma once
// Faults that tests switch on to see how clients cope with a misbehaving server. All are off by default
// and reachable only through the test endpoints (--test-endpoints) or in-process.
#include <cstdint>
#include <string>

namespace zv::devserver {

struct FaultHooks {
  unsigned refuse_upgrade_status = 0;    // 401, 403 or 500: refuse every WebSocket upgrade with it; 0 = off
  std::int64_t handshake_delay_ms = 0;   // wait this long before answering an upgrade
  bool silent = false;                   // accept sockets and read their frames but answer nothing
  bool ignore_pings = false;             // answer everything but "ping"
  std::int64_t drop_after_frames = 0;    // close a socket once it has sent this many frames; 0 = never
  // As a server in the middle would: every relayed "rtc_sdp" of this type ("offer" or "answer"; empty = off)
  // goes on with another fingerprint in its SDP text, or (alter_sdp_signature) with another signature.
  std::string alter_sdp_type;
  bool alter_sdp_signature = false;
};

}  // namespace zv::devserver
