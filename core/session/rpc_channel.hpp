#pragma once
// A WebRTC data channel as the peer RPC transport sees one: the "zv-rpc" channel of a media session carries peer
// RPC frames through this view.
#include <memory>

#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/rtc/data_channel.hpp"

namespace zv::rtc_session {

// The view keeps the channel alive; setting a message handler on it replaces the channel's own.
std::shared_ptr<p2p_rpc::DataChannel> rpc_view(std::shared_ptr<rtc::DataChannel> channel);

}  // namespace zv::rtc_session
