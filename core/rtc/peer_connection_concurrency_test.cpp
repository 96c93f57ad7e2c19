// Many threads sending on the session's channels of one connection at once, reading buffered amounts, and
// closing the connection from two threads; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/rtc/peer_connection.hpp"
#include "core/rtc/test_support.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;

TEST(PeerConnectionConcurrency, ParallelSendersKeepPerSenderOrderAndCloseRacesSettle) {
  auto runtime = std::move(*runtime::Runtime::create(4, "zv-rtc-conc"));
  Api api(testing::external_transport_settings(), runtime->executor());
  auto host = *api.create_peer_connection({});
  auto client = *api.create_peer_connection({});

  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> received;
  int opened = 0;
  client->on_data_channel([&](std::shared_ptr<DataChannel> ch) {
    ch->on_message([&, label = ch->label()](DataChannelMessage msg) {
      std::lock_guard lock(m);
      received[label].push_back(std::move(msg.data));
      cv.notify_all();
    });
  });
  std::vector<std::shared_ptr<DataChannel>> channels;
  for (const char* label : {"zv-ctrl", "zv-rpc"}) {
    auto ch = *host->create_data_channel(label);
    ch->on_open([&] {
      std::lock_guard lock(m);
      ++opened;
      cv.notify_all();
    });
    channels.push_back(ch);
  }
  ASSERT_TRUE(testing::negotiate(*host, *client));
  auto [a, b] = make_memory_datagram_pair();
  host->set_transport(a);
  client->set_transport(b);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return opened == 2; }));
  }

  constexpr int kSenders = 4;
  constexpr int kMessages = 300;
  std::atomic<bool> sending{true};
  std::thread watcher([&] {
    while (sending.load()) {
      for (auto& ch : channels) {
        ch->set_buffered_amount_low_threshold(ch->buffered_amount() / 2);
        (void)ch->ready_state();
      }
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kMessages; ++i) {
        auto& ch = channels[i % channels.size()];
        // Sender, then index: varied sizes from 3 bytes up.
        std::vector<std::uint8_t> msg(3 + (i * 37) % 4000, 0);
        msg[0] = std::uint8_t(s);
        msg[1] = std::uint8_t(i);
        msg[2] = std::uint8_t(i >> 8);
        ASSERT_TRUE(ch->send(msg));
      }
    });
  }
  for (auto& t : senders) t.join();
  sending.store(false);
  watcher.join();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] {
      return received["zv-ctrl"].size() + received["zv-rpc"].size() == std::size_t(kSenders * kMessages);
    }));
    // Ordered channels keep each sender's order.
    for (auto& [label, msgs] : received) {
      std::map<int, int> last;
      for (const auto& msg : msgs) {
        int index = msg[1] | msg[2] << 8;
        auto it = last.find(msg[0]);
        if (it != last.end()) {
          EXPECT_GT(index, it->second) << label;
        }
        last[msg[0]] = index;
      }
    }
  }

  std::thread c1([&] { host->close(); });
  std::thread c2([&] { host->close(); });
  c1.join();
  c2.join();
  EXPECT_EQ(host->connection_state(), PeerConnectionState::Closed);
  client->close();
  host.reset();
  client.reset();
  channels.clear();
  a.reset();
  b.reset();
  runtime.reset();
}

}  // namespace
}  // namespace zv::rtc
