#pragma once
// Where a client's fast input packet is on its way to the host, stamped for the input benchmark: the node takes
// it from the caller, the pump hands it to the session, the session hands it to "zv-fast", the host's session
// decodes it and hands it on to the application. Nothing is stamped unless a recorder is set, which costs each
// packet one atomic load at each stage.
#include <atomic>
#include <cstdint>

#include "core/messages/input_packets.hpp"

namespace zv::messages {

enum class InputStage : std::uint8_t { Queued, Pumped, Handed, Received };

// Called on the thread of each stage; must be quick and must not call back into the core.
using InputStageRecorder = void (*)(InputStage stage, const FastInputPacket& packet);

}  // namespace zv::messages

// Defined by a program that stamps the stages (the input benchmark) and only referred to here, weakly: the core's
// shared library exports nothing for it, and without such a program nothing is stamped.
extern "C" __attribute__((weak)) std::atomic<zv::messages::InputStageRecorder> zv_input_stage_recorder;

namespace zv::messages {

inline void mark_input_stage(InputStage stage, const FastInputPacket& packet) {
  if (&zv_input_stage_recorder == nullptr) return;
  if (auto recorder = zv_input_stage_recorder.load(std::memory_order_relaxed)) recorder(stage, packet);
}

}  // namespace zv::messages
