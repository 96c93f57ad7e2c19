// The node's side of client input: each packet goes into the input pump's queue with the active client session.
#include "core/messages/input_stages.hpp"
#include "core/node/node.hpp"

namespace zv::node {
namespace {

void queue_for_active_session(NodeState& node, ClientInputCmd item) {
  item.session = node.client_session.get();
  // Input without a session is not kept for a later one.
  if (!item.session) return;
  node.input_queue.send(std::move(item));
}

}  // namespace

void ZVNode::send_fast_input(messages::FastInputPacket packet) {
  messages::mark_input_stage(messages::InputStage::Queued, packet);
  queue_for_active_session(*state_, {std::move(packet), nullptr});
}

void ZVNode::send_reliable_input(messages::ReliableInputPacket packet) {
  queue_for_active_session(*state_, {std::move(packet), nullptr});
}

}  // namespace zv::node
