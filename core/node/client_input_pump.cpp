#include "core/node/client_input_pump.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/messages/input_stages.hpp"

namespace zv::node {
namespace {

using Fast = messages::FastInputPacket;

std::int16_t saturating_add(std::int16_t a, std::int16_t b) {
  const int sum = int{a} + int{b};
  return static_cast<std::int16_t>(std::clamp(sum, int{std::numeric_limits<std::int16_t>::min()},
                                              int{std::numeric_limits<std::int16_t>::max()}));
}

const Fast* pointer_packet(const ClientInputCmd& item) {
  const auto* fast = std::get_if<Fast>(&item.packet);
  if (!fast) return nullptr;
  const bool pointer = std::holds_alternative<Fast::MouseNorm>(fast->value) ||
                       std::holds_alternative<Fast::MouseRel>(fast->value) ||
                       std::holds_alternative<Fast::Scroll>(fast->value);
  return pointer ? fast : nullptr;
}

// Folds next into current when both are pointer packets of the same kind for the same session.
bool merge(ClientInputCmd& current, const ClientInputCmd& next) {
  if (current.session != next.session) return false;
  auto* into = std::get_if<Fast>(&current.packet);
  const auto* from = std::get_if<Fast>(&next.packet);
  if (!into || !from) return false;
  if (std::holds_alternative<Fast::MouseNorm>(into->value) && std::holds_alternative<Fast::MouseNorm>(from->value)) {
    into->value = from->value;
    return true;
  }
  if (auto* a = std::get_if<Fast::MouseRel>(&into->value)) {
    const auto* b = std::get_if<Fast::MouseRel>(&from->value);
    if (!b) return false;
    *a = {b->seq, saturating_add(a->dx, b->dx), saturating_add(a->dy, b->dy)};
    return true;
  }
  if (auto* a = std::get_if<Fast::Scroll>(&into->value)) {
    const auto* b = std::get_if<Fast::Scroll>(&from->value);
    if (!b || b->precise != a->precise) return false;
    *a = {b->seq, saturating_add(a->dx, b->dx), saturating_add(a->dy, b->dy), a->precise};
    return true;
  }
  return false;
}

bool channel_full(const ClientInputCmd& item) {
  return item.session && item.session->fast_buffered_amount() >= kFastChannelFullBytes;
}

bool without_movement(const Fast& packet) {
  if (const auto* rel = std::get_if<Fast::MouseRel>(&packet.value)) return rel->dx == 0 && rel->dy == 0;
  if (const auto* scroll = std::get_if<Fast::Scroll>(&packet.value)) return scroll->dx == 0 && scroll->dy == 0;
  return false;
}

boost::asio::awaitable<void> send(ClientInputCmd item) {
  if (!item.session) co_return;
  if (auto* fast = std::get_if<Fast>(&item.packet)) {
    if (without_movement(*fast)) co_return;
    messages::mark_input_stage(messages::InputStage::Pumped, *fast);
    co_await item.session->send_fast(std::move(*fast));
  } else {
    co_await item.session->send_ctrl(std::get<messages::ReliableInputPacket>(std::move(item.packet)));
  }
}

}  // namespace

boost::asio::awaitable<void> run_client_input_pump(runtime::Receiver<ClientInputCmd> queue) {
  for (;;) {
    auto current = co_await queue.recv();
    if (!current) co_return;
    // Merge only what is already queued, and only while the link is behind; the pump never waits for more input.
    while (pointer_packet(*current) && channel_full(*current)) {
      auto next = queue.try_recv();
      if (!next) break;
      if (merge(*current, *next)) continue;
      co_await send(std::move(*current));
      current = std::move(next);
    }
    co_await send(std::move(*current));
  }
}

}  // namespace zv::node
