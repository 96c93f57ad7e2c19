#pragma once
// A stand-in for libzvcore.so in tests of the engine bridge: libzvcore_fake.so exports the same zv_* functions.
// Its node records every call made to it (as "function|arg|arg..."), answers with scripted results, and raises
// the slots of the table it was given, from the test's thread or from four threads of its own at once (as the
// core's workers would), until zv_node_destroy stops and joins them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/node/include/zvcore.h"

namespace zv::app::fakecore {

// The node made by the latest zv_node_create, or null.
ZvNodeHandle lastNode();
// Every call the node received so far, in order.
std::vector<std::string> calls(ZvNodeHandle node);
// Only the calls of one function (the text after the function's name).
std::vector<std::string> callsOf(ZvNodeHandle node, const std::string& function);
void clearCalls(ZvNodeHandle node);
// What zv_node_send_peer_rpc returns (1 by default).
void setSendPeerRpcResult(ZvNodeHandle node, bool accepted);
// What zv_node_dial_host returns (1 by default).
void setDialResult(ZvNodeHandle node, bool sent);
// What zv_node_is_client_session_alive returns (0 by default).
void setClientSessionAlive(ZvNodeHandle node, bool alive);
// The device the node's hosted session is with (empty: no hosted session).
void setHostSessionPeer(ZvNodeHandle node, const std::string& deviceId);
// zv_node_create fails (returns null) while set.
void setCreateFails(bool fails);
// The table the node was made with.
CBridgeCallback table(ZvNodeHandle node);
// Starts threads that raise every slot over and over, with texts and buffers that live only during each call.
void startStorm(ZvNodeHandle node, int threads);
// How many slot calls the storm has made so far.
std::uint64_t stormCalls(ZvNodeHandle node);

}  // namespace zv::app::fakecore
