#pragma once
// Faults that tests switch on to see how clients cope with a misbehaving server. All are off by default
// and reachable only through the test endpoints (--test-endpoints) or in-process.
#include <cstdint>

namespace zv::devserver {

struct FaultHooks {
  unsigned refuse_upgrade_status = 0;    // 401, 403 or 500: refuse every WebSocket upgrade with it; 0 = off
  std::int64_t handshake_delay_ms = 0;   // wait this long before answering an upgrade
  bool silent = false;                   // accept sockets and read their frames but answer nothing
  bool ignore_pings = false;             // answer everything but "ping"
  std::int64_t drop_after_frames = 0;    // close a socket once it has sent this many frames; 0 = never
};

}  // namespace zv::devserver
