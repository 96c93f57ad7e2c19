#pragma once
// Test doubles for the node: a callback table that records every slot, a media factory of real host sessions and
// scripted client sessions, a scripted tunnel manager, and a fixture that runs a node behind its C handle on a
// manual clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "core/node/c_handle.hpp"
#include "core/node/include/zvcore.h"
#include "core/node/loopback_host_test_support.hpp"
#include "core/node/media_sessions.hpp"
#include "core/node/node.hpp"
#include "core/node/peer_rpc_services.hpp"
#include "core/rpc/p2p_rpc/data_channel.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::node::testing {

// A loopback TCP port bound without listening: a connection to it is refused, and no other test (they share one
// network namespace) can take the port while this lives.
class RefusingPort {
 public:
  RefusingPort() : socket_(io_) {
    socket_.open(boost::asio::ip::tcp::v4());
    socket_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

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
  // Called with every call as it is recorded, on the thread that raised the slot; set before the node runs.
  void observe(std::function<void(const SlotCall&)> observer) { observer_ = std::move(observer); }
  void clear();
  std::vector<SlotCall> calls() const;
  std::vector<std::string> of_slot(int slot) const;
  // Waits (up to a generous real-time limit) until pred holds over the calls; false if it never did.
  bool wait_until(const std::function<bool(const std::vector<SlotCall>&)>& pred) const;
  bool wait_for_count(int slot, std::size_t count) const;

  // Slot 19 records the frame's bytes; a benchmark that times the viewer's CPU records only their count.
  std::atomic<bool> keep_frame_bytes{true};

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<SlotCall> calls_;
  std::function<void(const SlotCall&)> observer_;
};

// A client session whose liveness the test sets; close() records itself (and, while held, does not end), and
// what the node asks of it goes into its log ("candidate:<text>", "offer:<sdp>", "resign") in order.
template <class Base>
class FakeSession : public Base {
 public:
  FakeSession(Uuid session_id, Uuid peer) : id_(session_id), peer_(peer) {}
  Uuid session_id() const override { return id_; }
  Uuid peer_device_id() const override { return peer_; }
  boost::asio::awaitable<void> close() override {
    closed = true;
    // A peer connection's close takes a while: whatever the node does meanwhile is seen.
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
    while (hold_close) {
      pause.expires_after(std::chrono::milliseconds(1));
      co_await pause.async_wait(boost::asio::use_awaitable);
    }
  }
  bool is_live_and_active(std::int64_t) const override { return !closed && live; }
  bool relayed() const override { return relayed_route; }
  std::shared_ptr<p2p_rpc::DataChannel> p2p_rpc_channel() const override {
    std::lock_guard lock(channel_mutex_);
    if (relayed_route || !rpc_channel_ || rpc_channel_->state() != p2p_rpc::DataChannelState::Open) return nullptr;
    return rpc_channel_;
  }
  void set_rpc_channel(std::shared_ptr<p2p_rpc::DataChannel> channel) {
    std::lock_guard lock(channel_mutex_);
    rpc_channel_ = std::move(channel);
  }
  boost::asio::awaitable<Status> add_remote_candidate(IceCandidateRecord candidate) override {
    note("candidate:" + candidate.candidate);
    co_return Status{};
  }

  std::vector<std::string> log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
  }
  void note(std::string entry) {
    std::lock_guard lock(log_mutex_);
    log_.push_back(std::move(entry));
  }

  std::atomic<bool> live{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> hold_close{false};
  std::atomic<bool> relayed_route{false};

 private:
  Uuid id_;
  Uuid peer_;
  mutable std::mutex channel_mutex_;
  std::shared_ptr<p2p_rpc::DataChannel> rpc_channel_;

  mutable std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// An SDP text of the fake sessions: enough for the signature check (it carries a fingerprint).
std::string fake_sdp(const std::string& label);

class FakeClientSession : public FakeSession<ClientPeerSession> {
 public:
  using FakeSession::FakeSession;
  boost::asio::awaitable<void> send_fast(messages::FastInputPacket packet) override;
  boost::asio::awaitable<void> send_ctrl(messages::ReliableInputPacket packet) override;
  std::uint64_t fast_buffered_amount() const override { return fast_buffered.load(); }
  // Answers like a real session when built by the factory (signed, with one local candidate); fails with
  // offer_error when set.
  boost::asio::awaitable<Status> apply_remote_offer(std::string sdp) override;
  boost::asio::awaitable<void> sign_local_answer() override;
  std::vector<messages::FastInputPacket> fast_sent() const;
  std::vector<messages::ReliableInputPacket> ctrl_sent() const;

  std::optional<std::string> offer_error;
  std::optional<ClientSessionParams> params;
  // Scripted: what "zv-fast" holds unsent.
  std::atomic<std::uint64_t> fast_buffered{0};

 private:
  mutable std::mutex mutex_;
  std::vector<messages::FastInputPacket> fast_;
  std::vector<messages::ReliableInputPacket> ctrl_;
  std::optional<std::string> answer_;
};

// Builds the session layer's own host sessions on loopback (on a runtime of the factory's, with no STUN server and
// the system clock, so that they never sleep on the node's), and fake client sessions that behave like the real ones
// towards the signaling. A host session's signed offer goes to the node's queue as the real one's does; the
// candidates it gathers stay with the factory (host_signals), so the messages the node sends stay the node's
// own; a test hands them to a viewer. A client session answers an offer with its signed answer and one local
// candidate.
class FakeMediaFactory : public MediaSessionFactory {
 public:
  boost::asio::awaitable<Result<std::shared_ptr<HostPeerSession>>> create_host_session(
      HostSessionParams params) override;
  boost::asio::awaitable<Result<std::shared_ptr<ClientPeerSession>>> create_client_session(
      ClientSessionParams params) override;

  std::vector<std::shared_ptr<HostPeerSession>> hosts() const;
  // What host session i queued for its peer since the last call: its offer, then its candidates.
  std::vector<Signals::Msg> host_signals(std::size_t i) const;
  std::vector<std::shared_ptr<FakeClientSession>> clients() const;
  std::vector<HostSessionParams> host_params() const;
  std::vector<ClientSessionParams> client_params() const;

  // Scripted: builds fail with these texts, client sessions fail their offers with client_offer_error; the hooks
  // run inside every build, before it and (for a host session) once it is built.
  std::optional<std::string> host_error;
  std::optional<std::string> client_error;
  std::optional<std::string> client_offer_error;
  std::function<void()> while_building;
  std::function<void(const std::shared_ptr<HostPeerSession>&)> host_built;

  // Stops the host sessions' work, so that none of it reaches the callbacks of a node that is gone.
  void shutdown() { (void)runtime_->shutdown(); }

 private:
  // The host sessions run here: they may outlive the node that held them.
  std::unique_ptr<runtime::Runtime> runtime_ = runtime::Runtime::create(2, "fake-media").value();
  mutable std::mutex mutex_;
  struct BuiltHost {
    std::shared_ptr<HostPeerSession> session;
    std::shared_ptr<Signals> signals;
  };
  std::vector<BuiltHost> hosts_;
  std::vector<std::shared_ptr<FakeClientSession>> clients_;
  std::vector<HostSessionParams> host_params_;
  std::vector<ClientSessionParams> client_params_;
};

// Tunnels as the test scripts them: open channels by device, and the channel a set-up opens.
class FakeTunnels : public P2pRpcTunnelManager {
 public:
  struct Start {
    Uuid device;
    std::chrono::milliseconds wait;
    friend bool operator==(const Start&, const Start&) = default;
  };

  void set_local_device_id(const Uuid& device_id) override;
  std::shared_ptr<p2p_rpc::DataChannel> get_open_dc(const Uuid& device) override;
  // Records the start; a channel scripted with opens_on_start becomes the device's open channel and is returned.
  boost::asio::awaitable<std::shared_ptr<p2p_rpc::DataChannel>> start_tunnel(
      const Uuid& device, std::chrono::milliseconds wait, SignalingSendQueue signaling,
      std::shared_ptr<CoreEventCallback> events) override;
  boost::asio::awaitable<void> handle_tunnel_signal(const Uuid& from, std::string payload_json,
                                                    SignalingSendQueue signaling,
                                                    std::shared_ptr<CoreEventCallback> events) override;

  void set_open(const Uuid& device, std::shared_ptr<p2p_rpc::DataChannel> channel);
  void opens_on_start(const Uuid& device, std::shared_ptr<p2p_rpc::DataChannel> channel);

  void close_inbound() override { ++inbound_closes; }
  void close_all() override {}
  void close_peer(const Uuid& device) override {
    std::lock_guard lock(mutex_);
    peer_closes_.push_back(device);
  }
  std::atomic<int> inbound_closes{0};
  std::vector<Uuid> peer_closes() const {
    std::lock_guard lock(mutex_);
    return peer_closes_;
  }
  std::vector<Uuid> local_ids() const;
  std::vector<Start> starts() const;
  std::vector<std::pair<Uuid, std::string>> signals() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Uuid> ids_;
  std::map<Uuid, std::shared_ptr<p2p_rpc::DataChannel>> open_;
  std::map<Uuid, std::shared_ptr<p2p_rpc::DataChannel>> on_start_;
  std::vector<Start> starts_;
  std::vector<std::pair<Uuid, std::string>> signals_;
  std::vector<Uuid> peer_closes_;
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
  std::shared_ptr<FakeMediaFactory> media_ = std::make_shared<FakeMediaFactory>();
  Recorder recorder_;
  ZvNodeHandle handle_ = nullptr;
};

// Polls pred (up to a generous real-time limit) for state that no recorder sees; false if it never held.
bool eventually(const std::function<bool()>& pred);

// A device record as the server writes it.
std::string device_json(const std::string& id, const std::string& name, bool online, const std::string& key = "");

}  // namespace zv::node::testing
