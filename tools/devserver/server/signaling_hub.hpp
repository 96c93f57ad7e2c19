#pragma once
// The signaling side of the server: presence of the connected devices, the device lists of accounts, and
// the relay of session setup and peer RPC between the devices of one account. The network layer attaches
// one Link for every authenticated socket and hands over each received text frame; the hub answers
// through the links. Every sender identity the hub writes comes from the socket, never from a frame.
// Runs on the server's one thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/messages/signaling_records.hpp"
#include "tools/devserver/server/fault_hooks.hpp"
#include "tools/devserver/server/presence_view.hpp"
#include "tools/devserver/server/store.hpp"

namespace zv::devserver {

struct HubConfig {
  std::string turn_secret;  // empty: sessions get no relay credentials
  std::vector<std::string> turn_urls;
  std::uint32_t turn_ttl_seconds = 6 * 3600;
  std::uint32_t p2p_max_kbps = 20000;
  std::uint32_t relay_max_kbps = 8000;
  std::uint16_t default_fps = 60;
  // A dialled session that the host has not accepted by then is forgotten; a caller may have at most
  // max_pending_dials of them at a time.
  std::int64_t session_setup_ms = 60'000;
  std::size_t max_pending_dials = 8;
};

// One authenticated socket as the network layer offers it.
struct Link {
  std::function<void(std::string)> send;  // queues one text frame
  std::function<void()> close;            // closes the socket once the queued frames are out
};

class SignalingHub : public PresenceView {
 public:
  using LinkId = std::uint64_t;

  // `now_ms` is the wall clock in milliseconds.
  SignalingHub(Store& store, FaultHooks& faults, HubConfig config, std::function<std::int64_t()> now_ms);

  // A socket of `device_id`, authenticated for `user_id` with the token of `token_digest`. A newer socket
  // of the same device replaces the older one, which is closed.
  LinkId attach(const Uuid& user_id, const Uuid& device_id, std::string token_digest, Link link);
  void on_frame(LinkId link, std::string_view frame);
  // The socket is gone: its sessions end with "peer_disconnected" on the other side and the account's
  // other devices see it offline.
  void detach(LinkId link);
  // Forgets the dialled sessions that were never accepted; the server calls it on a timer.
  void sweep();

  bool is_online(const Uuid& device_id) const override;
  void device_changed(const Uuid& user_id, const messages::DeviceInfo& device) override;
  void device_removed(const Uuid& user_id, const Uuid& device_id) override;
  void token_revoked(const std::string& digest) override;

 private:
  struct Conn {
    Uuid user_id;
    Uuid device_id;
    std::string token_digest;
    Link link;
    bool registered = false;  // register_presence seen
    std::int64_t frames = 0;
  };
  struct Session {
    Uuid caller;
    Uuid host;
    messages::BandwidthPolicy policy;
    std::int64_t dialled_ms = 0;
    bool accepted = false;
  };
  struct Handler;

  void send(const Uuid& device_id, const std::string& frame);
  void send_error(Conn& conn, std::string_view code, std::string_view message);
  // Sends `frame` to every registered device of `user_id` except `except`.
  void broadcast(const Uuid& user_id, const std::string& frame, const Uuid* except = nullptr);
  void broadcast_device_list(const Uuid& user_id);
  std::vector<messages::DeviceInfo> device_list(const Uuid& user_id);
  // The stored record with the live online flag; none when the device is unknown or another account's.
  std::optional<messages::DeviceInfo> device_of(const Uuid& user_id, const Uuid& device_id);
  messages::TurnCredentials turn_for(const Uuid& device_id) const;
  void end_sessions_of(const Uuid& device_id, std::string_view reason);

  Store& store_;
  FaultHooks& faults_;
  HubConfig config_;
  std::function<std::int64_t()> now_ms_;
  LinkId next_id_ = 1;
  std::unordered_map<LinkId, Conn> conns_;
  std::unordered_map<Uuid, LinkId> by_device_;
  std::unordered_map<Uuid, Session> sessions_;
};

}  // namespace zv::devserver
