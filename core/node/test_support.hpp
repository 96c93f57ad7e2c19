#pragma once
// Test doubles for the node: a callback table that records every slot, scripted media sessions and tunnel
// manager, and a fixture that runs a node behind its C handle on a manual clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/node/c_handle.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/media_sessions.hpp"
#include "core/node/node.hpp"
#include "core/node/peer_rpc_services.hpp"
#include "core/runtime/clock.hpp"

namespace zv::node::testing {

// One slot call: its number and its arguments joined by '|'.
struct SlotCall {
  int slot;
  std::string args;
  friend bool operator==(const SlotCall&, const SlotCall&) = default;
};

class Recorder {
 public:
  // A table whose every slot records into this recorder.
  CBridgeCallback table();

  void record(int slot, std::string args);
  void clear();
  std::vector<SlotCall> calls() const;
  std::vector<std::string> of_slot(int slot) const;
  // Waits (up to a generous real-time limit) until pred holds over the calls; false if it never did.
  bool wait_until(const std::function<bool(const std::vector<SlotCall>&)>& pred) const;
  bool wait_for_count(int slot, std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SlotCall> calls_;
};

// A media session whose liveness the test sets; close() records itself.
template <class Base>
class FakeSession : public Base {
 public:
  FakeSession(Uuid session_id, Uuid peer) : id_(session_id), peer_(peer) {}
  Uuid session_id() const override { return id_; }
  Uuid peer_device_id() const override { return peer_; }
  boost::asio::awaitable<void> close() override {
    closed = true;
    co_return;
  }
  bool is_live_and_active(std::int64_t) const override { return !closed && live; }

  std::atomic<bool> live{false};
  std::atomic<bool> closed{false};

 private:
  Uuid id_;
  Uuid peer_;
};

using FakeHostSession = FakeSession<HostPeerSession>;

class FakeClientSession : public FakeSession<ClientPeerSession> {
 public:
  using FakeSession::FakeSession;
  boost::asio::awaitable<void> send_fast(messages::FastInputPacket packet) override;
  boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket packet) override;
  std::vector<messages::FastInputPacket> fast_sent() const;
  std::vector<messages::ReliableInputPacket> ctrl_sent() const;

 private:
  mutable std::mutex mutex_;
  std::vector<messages::FastInputPacket> fast_;
  std::vector<messages::ReliableInputPacket> ctrl_;
};

struct FakeTunnels : P2pRpcTunnelManager {
  void set_local_device_id(const Uuid& device_id) override;
  std::vector<Uuid> local_ids() const;
  mutable std::mutex mutex;
  std::vector<Uuid> ids_;
};

// A node behind its C handle, on a manual clock, reporting into a recorder.
class NodeFixture : public ::testing::Test {
 protected:
  NodeFixture();
  ~NodeFixture() override;

  NodeState& state() const;
  // Connects with this device id and waits for the registration in slot 3.
  void connect(const char* device_id = kOwnId);
  void feed(const std::string& frame) { zv_node_external_ws_on_message(handle_, frame.c_str()); }
  // Waits until at least sleepers tasks sleep on the clock, then moves it forward.
  void advance(std::chrono::milliseconds step, std::size_t sleepers = 1);
  std::string last_of_slot(int slot) const;

  static constexpr const char* kOwnId = "0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0001";

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
  std::shared_ptr<FakeTunnels> tunnels_ = std::make_shared<FakeTunnels>();
  Recorder recorder_;
  ZvNodeHandle handle_ = nullptr;
};

// A device record as the server writes it.
std::string device_json(const std::string& id, const std::string& name, bool online, const std::string& key = "");

}  // namespace zv::node::testing
