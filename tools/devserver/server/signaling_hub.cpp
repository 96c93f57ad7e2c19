#include "tools/devserver/server/signaling_hub.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/messages/signaling_messages.hpp"
#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

namespace c2s = messages::client_to_server;
namespace s2c = messages::server_to_client;

std::string encode(messages::ServerToClientMsg msg) { return messages::encode_server_msg(msg); }

// The test fault that alters an SDP on its way: one character of the first fingerprint, or of the signature.
void alter_sdp(const FaultHooks& faults, s2c::RtcSdp& sdp) {
  if (faults.alter_sdp_type.empty() || faults.alter_sdp_type != sdp.sdp_type) return;
  const auto flip = [](char& c) { c = c == '0' ? '1' : '0'; };
  if (faults.alter_sdp_signature) {
    if (!sdp.sdp_sig.empty()) flip(sdp.sdp_sig[0]);
    return;
  }
  const auto line = sdp.sdp.find("a=fingerprint:");
  const auto value = line == std::string::npos ? line : sdp.sdp.find(' ', line);
  if (value != std::string::npos && value + 1 < sdp.sdp.size()) flip(sdp.sdp[value + 1]);
}

}  // namespace

// Acts on one decoded frame of `conn`.
struct SignalingHub::Handler {
  SignalingHub& hub;
  Conn& conn;

  void operator()(const c2s::RegisterPresence& m) {
    if (m.device_id != conn.device_id) {
      hub.send_error(conn, "device_mismatch", "device_id differs from the X-Device-ID of this socket");
      return;
    }
    if (m.device_name.find('\0') != std::string::npos) {
      return hub.send_error(conn, "invalid_device_name", "device_name must not contain NUL");
    }
    auto stored = hub.store_.device(conn.device_id);
    if (!stored) return hub.send_error(conn, "internal", "database failure");
    messages::DeviceInfo info;
    if (*stored) info = (*stored)->info;
    info.device_id = m.device_id;
    info.device_name = m.device_name;
    info.platform = m.platform;
    info.role = m.role;
    info.os_version = m.os_version;
    info.screen_width = m.screen_width;
    info.screen_height = m.screen_height;
    info.max_fps = m.max_fps;
    info.identity_pubkey = m.identity_pubkey;
    info.app_version = m.app_version;
    info.hardware_model = m.hardware_model;
    info.hardware_identifier = m.hardware_identifier;
    info.chip_name = m.chip_name;
    info.os_build = m.os_build;
    info.last_seen_unix = hub.now_ms_() / 1000;
    if (auto st = hub.store_.save_device(conn.user_id, info); !st) {
      spdlog::error("saving device {}: {}", info.device_id.to_string(), st.error().message);
      return hub.send_error(conn, "internal", "database failure");
    }
    conn.registered = true;
    info.online = true;
    conn.link.send(encode(s2c::Welcome{conn.device_id, hub.now_ms_()}));
    conn.link.send(encode(s2c::DeviceListSync{hub.device_list(conn.user_id)}));
    hub.broadcast(conn.user_id, encode(s2c::DeviceStateChanged{info}), &conn.device_id);
    spdlog::info("presence: device {} online", conn.device_id.to_string());
  }

  void operator()(const c2s::UpdateHostStatus& m) {
    auto info = hub.device_of(conn.user_id, conn.device_id);
    if (!info) return hub.send_error(conn, "internal", "device record missing");
    info->screen_width = m.screen_width;
    info->screen_height = m.screen_height;
    info->privacy_mode_active = m.privacy_mode_active;
    info->busy = m.busy;
    if (auto st = hub.store_.save_device(conn.user_id, *info); !st) {
      return hub.send_error(conn, "internal", "database failure");
    }
    hub.broadcast(conn.user_id, encode(s2c::DeviceStateChanged{*info}));
  }

  void operator()(const c2s::DialSession& m) {
    const auto host = hub.device_of(conn.user_id, m.target_device_id);
    if (!host || m.target_device_id == conn.device_id) {
      return hub.send_error(conn, "forbidden", "target device is not another device of this account (forbidden)");
    }
    if (!host->online) return hub.send_error(conn, "target_offline", "target device is offline");
    const auto caller = hub.device_of(conn.user_id, conn.device_id);
    if (!caller) return hub.send_error(conn, "internal", "device record missing");
    const auto pending = std::count_if(hub.sessions_.begin(), hub.sessions_.end(), [&](const auto& kv) {
      return kv.second.caller == conn.device_id && !kv.second.accepted;
    });
    if (static_cast<std::size_t>(pending) >= hub.config_.max_pending_dials) {
      return hub.send_error(conn, "too_many_dials", "too many sessions of this device wait for their host");
    }
    Session s{conn.device_id, m.target_device_id, {}, hub.now_ms_(), false};
    s.policy.p2p_max_kbps = hub.config_.p2p_max_kbps;
    s.policy.relay_max_kbps = hub.config_.relay_max_kbps;
    s.policy.target_fps = m.preferred_fps > 0 ? m.preferred_fps : hub.config_.default_fps;
    s.policy.allow_444_chroma = m.quality_preset == messages::StreamQualityPreset::office_sharp;
    const Uuid session_id = Uuid::new_v4();
    hub.sessions_[session_id] = s;
    hub.send(m.target_device_id,
             encode(s2c::SessionIncoming{session_id, *caller, hub.turn_for(m.target_device_id), s.policy,
                                         m.preferred_fps, m.quality_preset, m.enable_audio}));
    spdlog::info("session {}: {} dials {}", session_id.to_string(), conn.device_id.to_string(),
                 m.target_device_id.to_string());
  }

  // The session `id` when this socket's device is its host; else an error to the sender and none.
  Session* hosted(const Uuid& id) {
    const auto it = hub.sessions_.find(id);
    if (it == hub.sessions_.end() || it->second.host != conn.device_id) {
      hub.send_error(conn, "unknown_session", "no such session for this device");
      return nullptr;
    }
    return &it->second;
  }

  // The peer of this socket's device in session `id` when it is `target`; else an error and none.
  const Uuid* peer_in(const Uuid& id, const Uuid& target) {
    const auto it = hub.sessions_.find(id);
    if (it != hub.sessions_.end()) {
      const Session& s = it->second;
      if (s.caller == conn.device_id && s.host == target) return &s.host;
      if (s.host == conn.device_id && s.caller == target) return &s.caller;
    }
    hub.send_error(conn, "forbidden", "target is not the peer of this session (forbidden)");
    return nullptr;
  }

  void operator()(const c2s::AcceptSession& m) {
    Session* s = hosted(m.session_id);
    if (!s) return;
    const auto host = hub.device_of(conn.user_id, conn.device_id);
    if (!host) return hub.send_error(conn, "internal", "device record missing");
    s->accepted = true;
    hub.send(s->caller, encode(s2c::SessionReady{m.session_id, *host, hub.turn_for(s->caller), s->policy}));
  }

  void operator()(const c2s::RejectSession& m) {
    Session* s = hosted(m.session_id);
    if (!s) return;
    const Uuid caller = s->caller;
    hub.sessions_.erase(m.session_id);
    hub.send(caller, encode(s2c::SessionRejected{m.session_id, m.reason}));
  }

  void operator()(const c2s::EndSession& m) {
    const auto it = hub.sessions_.find(m.session_id);
    if (it == hub.sessions_.end() || (it->second.caller != conn.device_id && it->second.host != conn.device_id)) {
      return hub.send_error(conn, "unknown_session", "no such session for this device");
    }
    const Uuid other = it->second.caller == conn.device_id ? it->second.host : it->second.caller;
    hub.sessions_.erase(it);
    hub.send(other, encode(s2c::SessionEnded{m.session_id, m.reason}));
  }

  void operator()(const c2s::RtcSdp& m) {
    if (const Uuid* peer = peer_in(m.session_id, m.target_device_id)) {
      s2c::RtcSdp relayed{m.session_id, conn.device_id, m.sdp_type, m.sdp, m.signer_pubkey, m.sdp_sig};
      alter_sdp(hub.faults_, relayed);
      hub.send(*peer, encode(std::move(relayed)));
    }
  }

  void operator()(const c2s::RtcIceCandidate& m) {
    if (const Uuid* peer = peer_in(m.session_id, m.target_device_id)) {
      hub.send(*peer, encode(s2c::RtcIceCandidate{m.session_id, conn.device_id, m.candidate, m.sdp_mid,
                                                  m.sdp_mline_index}));
    }
  }

  void operator()(const c2s::Ping& m) {
    if (hub.faults_.ignore_pings) return;
    conn.link.send(encode(s2c::Pong{m.client_ts_ms, hub.now_ms_()}));
  }

  // Peer RPC reaches only an online device of the same account. An undeliverable call gets no answer:
  // the caller's own time-out covers it.
  bool deliverable(const Uuid& target) {
    const auto peer = hub.device_of(conn.user_id, target);
    if (peer && peer->online) return true;
    spdlog::info("peer rpc from {} to {} dropped: not an online device of the account",
                 conn.device_id.to_string(), target.to_string());
    return false;
  }

  void operator()(const c2s::PeerRpc& m) {
    if (!deliverable(m.target_device_id)) return;
    const auto self = hub.device_of(conn.user_id, conn.device_id);
    hub.send(m.target_device_id,
             encode(s2c::PeerRpcIncoming{conn.device_id, self ? self->device_name : std::string(), m.request_id,
                                         m.method, m.payload_json}));
  }

  void operator()(const c2s::PeerRpcReply& m) {
    if (!deliverable(m.target_device_id)) return;
    hub.send(m.target_device_id, encode(s2c::PeerRpcResult{conn.device_id, m.request_id, m.ok, m.payload_json}));
  }
};

SignalingHub::SignalingHub(Store& store, FaultHooks& faults, HubConfig config, std::function<std::int64_t()> now_ms)
    : store_(store), faults_(faults), config_(std::move(config)), now_ms_(std::move(now_ms)) {}

SignalingHub::LinkId SignalingHub::attach(const Uuid& user_id, const Uuid& device_id, std::string token_digest,
                                          Link link) {
  if (const auto old = by_device_.find(device_id); old != by_device_.end()) {
    const LinkId old_id = old->second;
    by_device_.erase(old);
    // The old socket no longer speaks for the device: closing it must not end the device's sessions.
    if (const auto c = conns_.find(old_id); c != conns_.end()) c->second.link.close();
  }
  const LinkId id = next_id_++;
  conns_[id] = Conn{user_id, device_id, std::move(token_digest), std::move(link), false, 0};
  by_device_[device_id] = id;
  return id;
}

void SignalingHub::on_frame(LinkId id, std::string_view frame) {
  const auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Conn& conn = it->second;
  ++conn.frames;
  if (faults_.drop_after_frames > 0 && conn.frames > faults_.drop_after_frames) {
    conn.link.close();
    return;
  }
  if (faults_.silent) return;
  auto msg = messages::decode_client_msg(frame);
  if (!msg) return send_error(conn, "invalid_message", msg.error().message);
  const bool is_presence = std::holds_alternative<c2s::RegisterPresence>(*msg);
  if (!conn.registered && !is_presence && !std::holds_alternative<c2s::Ping>(*msg)) {
    return send_error(conn, "not_registered", "send register_presence first");
  }
  std::visit(Handler{*this, conn}, *msg);
}

void SignalingHub::detach(LinkId id) {
  const auto it = conns_.find(id);
  if (it == conns_.end()) return;
  const Conn conn = std::move(it->second);
  conns_.erase(it);
  const auto current = by_device_.find(conn.device_id);
  if (current == by_device_.end() || current->second != id) return;  // replaced by a newer socket
  by_device_.erase(current);
  end_sessions_of(conn.device_id, "peer_disconnected");
  if (!conn.registered) return;
  if (auto info = device_of(conn.user_id, conn.device_id)) {
    info->last_seen_unix = now_ms_() / 1000;
    if (auto st = store_.save_device(conn.user_id, *info); !st) {
      spdlog::error("saving device {}: {}", conn.device_id.to_string(), st.error().message);
    }
    broadcast(conn.user_id, encode(s2c::DeviceStateChanged{*info}));
  }
  spdlog::info("presence: device {} offline", conn.device_id.to_string());
}

void SignalingHub::sweep() {
  const std::int64_t now = now_ms_();
  std::erase_if(sessions_, [&](const auto& kv) {
    return !kv.second.accepted && now - kv.second.dialled_ms >= config_.session_setup_ms;
  });
}

bool SignalingHub::is_online(const Uuid& device_id) const {
  const auto it = by_device_.find(device_id);
  return it != by_device_.end() && conns_.at(it->second).registered;
}

void SignalingHub::device_changed(const Uuid& user_id, const messages::DeviceInfo& device) {
  broadcast(user_id, encode(s2c::DeviceStateChanged{device}));
}

void SignalingHub::device_removed(const Uuid& user_id, const Uuid& device_id) {
  if (const auto it = by_device_.find(device_id); it != by_device_.end()) {
    Conn& conn = conns_.at(it->second);
    send_error(conn, "device_revoked", "this device was removed from the account");
    conn.link.close();
  }
  end_sessions_of(device_id, "peer_disconnected");
  broadcast_device_list(user_id);
}

void SignalingHub::token_revoked(const std::string& digest) {
  for (auto& [id, conn] : conns_) {
    if (conn.token_digest == digest) conn.link.close();
  }
}

void SignalingHub::send(const Uuid& device_id, const std::string& frame) {
  const auto it = by_device_.find(device_id);
  if (it != by_device_.end()) conns_.at(it->second).link.send(frame);
}

void SignalingHub::send_error(Conn& conn, std::string_view code, std::string_view message) {
  conn.link.send(encode(s2c::Error{std::string(code), std::string(message)}));
}

void SignalingHub::broadcast(const Uuid& user_id, const std::string& frame, const Uuid* except) {
  for (auto& [id, conn] : conns_) {
    if (conn.user_id != user_id || !conn.registered) continue;
    if (except && conn.device_id == *except) continue;
    const auto current = by_device_.find(conn.device_id);
    if (current == by_device_.end() || current->second != id) continue;  // a replaced socket about to close
    conn.link.send(frame);
  }
}

void SignalingHub::broadcast_device_list(const Uuid& user_id) {
  broadcast(user_id, encode(s2c::DeviceListSync{device_list(user_id)}));
}

std::vector<messages::DeviceInfo> SignalingHub::device_list(const Uuid& user_id) {
  auto devices = store_.devices_of(user_id);
  if (!devices) {
    spdlog::error("listing devices: {}", devices.error().message);
    return {};
  }
  for (auto& d : *devices) d.online = is_online(d.device_id);
  return std::move(*devices);
}

std::optional<messages::DeviceInfo> SignalingHub::device_of(const Uuid& user_id, const Uuid& device_id) {
  auto stored = store_.device(device_id);
  if (!stored || !*stored || (*stored)->user_id != user_id) return std::nullopt;
  messages::DeviceInfo info = (*stored)->info;
  info.online = is_online(device_id);
  return info;
}

messages::TurnCredentials SignalingHub::turn_for(const Uuid& device_id) const {
  messages::TurnCredentials turn;
  turn.urls = config_.turn_urls;
  turn.ttl_seconds = config_.turn_ttl_seconds;
  if (!config_.turn_secret.empty()) {
    const TurnLogin login =
        make_turn_login(config_.turn_secret, device_id.to_string(), now_ms_() / 1000, config_.turn_ttl_seconds);
    turn.username = login.username;
    turn.credential = login.credential;
  }
  return turn;
}

void SignalingHub::end_sessions_of(const Uuid& device_id, std::string_view reason) {
  std::vector<std::pair<Uuid, Uuid>> ended;  // session, the other device
  std::erase_if(sessions_, [&](const auto& kv) {
    const Session& s = kv.second;
    if (s.caller != device_id && s.host != device_id) return false;
    ended.emplace_back(kv.first, s.caller == device_id ? s.host : s.caller);
    return true;
  });
  for (const auto& [session_id, other] : ended) {
    send(other, encode(s2c::SessionEnded{session_id, std::string(reason)}));
  }
}

}  // namespace zv::devserver
