#pragma once
// One ordered data channel between two of our peer connections, each agent in a network namespace of its own,
// moving bulk bytes in 32 KiB messages with at most 1 MiB buffered: the figure a data channel reaches on a path,
// for benchmarks to put beside what runs over it. Needs root for the namespaces.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/test_support.hpp"

namespace zv::bench {

using rtc::DataChannel;
using rtc::DataChannelMessage;
using rtc::testing::NetnsPeer;

constexpr std::size_t kMessage = 32 * 1024;
constexpr std::uint64_t kHighWater = 1024 * 1024;

// One ordered data channel between two of our peer connections, one in each namespace of the pair.
struct BulkLink {
  std::array<NetnsPeer, 2> peer;
  std::shared_ptr<DataChannel> channel;
  std::uint64_t received = 0;  // under peer[1].m

  // The sender in senderNs, the receiver in receiverNs. Empty, or what failed.
  std::string open(const std::string& senderNs, const std::string& receiverNs) {
    const std::string names[2] = {senderNs, receiverNs};
    for (int i = 0; i < 2; ++i) {
      if (auto failure = peer[i].enter(names[i]); !failure.empty()) return failure;
      peer[i].make();
    }
    auto& rx = peer[1];
    rx.pc->on_data_channel([this](std::shared_ptr<DataChannel> ch) {
      ch->on_message([this](DataChannelMessage msg) { peer[1].change([&] { received += msg.data.size(); }); });
    });
    auto& tx = peer[0];
    channel = *tx.pc->create_data_channel("bulk");
    channel->set_buffered_amount_low_threshold(kHighWater / 2);
    tx.watch(channel);
    channel->on_buffered_amount_low([this] { peer[0].change([] {}); });
    if (!zv::rtc::testing::negotiate(*tx.pc, *rx.pc)) return "negotiation failed";
    for (int i = 0; i < 2; ++i) {
      for (const auto& c : peer[i].gathered_candidates()) (void)peer[1 - i].pc->add_ice_candidate(c);
    }
    if (!tx.wait([&] { return !tx.opened.empty(); })) return "the channel did not open";
    return {};
  }

  std::uint64_t received_now() {
    std::lock_guard lock(peer[1].m);
    return received;
  }

  // Sends bytes in kMessage messages, holding at most kHighWater buffered.
  void send(std::size_t bytes) {
    const std::vector<std::uint8_t> message(kMessage, 0x5a);
    auto& tx = peer[0];
    for (std::size_t sent = 0; sent < bytes; sent += kMessage) {
      if (channel->buffered_amount() > kHighWater) tx.wait([&] { return channel->buffered_amount() <= kHighWater / 2; });
      (void)channel->send(message);
    }
  }

  void wait_received(std::uint64_t target) { peer[1].wait([&] { return received >= target; }); }
};

}  // namespace zv::bench
