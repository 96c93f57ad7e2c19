#include "core/node/node_test_support.hpp"

#include <sstream>
#include <thread>

namespace zv::node::testing {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

Recorder& rec(void* context) { return *static_cast<Recorder*>(context); }
std::string str(const char* text) { return text ? text : "<null>"; }
template <class... A>
std::string join(const A&... parts) {
  std::ostringstream out;
  int i = 0;
  ((out << (i++ ? "|" : "") << parts), ...);
  return out.str();
}

}  // namespace

CBridgeCallback Recorder::table() {
  CBridgeCallback t{};
  t.context = this;
  t.on_signaling_state = [](void* c, uint8_t connected, const char* text) {
    rec(c).record(0, join(int{connected}, str(text)));
  };
  t.on_devices_updated = [](void* c, const char* json) { rec(c).record(1, str(json)); };
  t.on_signaling_rtt = [](void* c, int32_t rtt) { rec(c).record(2, std::to_string(rtt)); };
  t.on_ws_outbound_text = [](void* c, const char* text) { rec(c).record(3, str(text)); };
  t.on_peer_rpc_request = [](void* c, const char* a, const char* b, const char* d, const char* e, const char* f) {
    rec(c).record(4, join(str(a), str(b), str(d), str(e), str(f)));
  };
  t.on_peer_rpc_result = [](void* c, const char* a, const char* b, uint8_t ok, const char* d) {
    rec(c).record(5, join(str(a), str(b), int{ok}, str(d)));
  };
  t.on_host_session_started = [](void* c, const char* id, const char* name, uint16_t fps, uint32_t kbps,
                                 uint8_t relay) { rec(c).record(6, join(str(id), str(name), fps, kbps, int{relay})); };
  t.on_host_session_ended = [](void* c, const char* id, const char* reason) {
    rec(c).record(7, join(str(id), str(reason)));
  };
  t.on_host_mouse_norm = [](void* c, uint16_t x, uint16_t y) { rec(c).record(8, join(x, y)); };
  t.on_host_mouse_rel = [](void* c, int16_t dx, int16_t dy) { rec(c).record(9, join(dx, dy)); };
  t.on_host_scroll = [](void* c, int16_t dx, int16_t dy, uint8_t p) { rec(c).record(10, join(dx, dy, int{p})); };
  t.on_host_mouse_button = [](void* c, uint8_t b, uint8_t d, uint8_t hp, uint16_t x, uint16_t y, uint8_t n) {
    rec(c).record(11, join(int{b}, int{d}, int{hp}, x, y, int{n}));
  };
  t.on_host_key = [](void* c, uint16_t k, uint16_t u, uint8_t d, uint8_t m) {
    rec(c).record(12, join(k, u, int{d}, int{m}));
  };
  t.on_host_text = [](void* c, const char* text) { rec(c).record(13, str(text)); };
  t.on_host_request_keyframe = [](void* c) { rec(c).record(14, ""); };
  t.on_host_bitrate_changed = [](void* c, uint32_t kbps, uint8_t relay) { rec(c).record(15, join(kbps, int{relay})); };
  t.on_host_privacy_screen = [](void* c, uint8_t on) { rec(c).record(16, join(int{on})); };
  t.on_client_session_connected = [](void* c, const char* id, const char* name, uint8_t relay) {
    rec(c).record(17, join(str(id), str(name), int{relay}));
  };
  t.on_client_session_ended = [](void* c, const char* id, const char* reason) {
    rec(c).record(18, join(str(id), str(reason)));
  };
  t.on_client_video_frame = [](void* c, const uint8_t* data, size_t n, uint16_t w, uint16_t h, uint64_t pts,
                               uint8_t key, uint8_t chroma, uint8_t kind) {
    auto& recorder = rec(c);
    auto bytes = recorder.keep_frame_bytes ? std::string(reinterpret_cast<const char*>(data), n) : std::to_string(n);
    recorder.record(19, join(std::move(bytes), w, h, pts, int{key}, int{chroma}, int{kind}));
  };
  t.on_client_audio_frame = [](void* c, const int16_t* pcm, size_t n, uint64_t pts, uint32_t rate, uint8_t ch) {
    rec(c).record(20, join(n, pts, rate, int{ch}, std::string(reinterpret_cast<const char*>(pcm), n)));
  };
  t.on_client_cursor_lock = [](void* c, uint8_t locked) { rec(c).record(21, join(int{locked})); };
  t.on_client_telemetry = [](void* c, uint64_t rtt, uint16_t w, uint16_t h, uint16_t fps, uint32_t kbps, uint8_t a,
                             uint8_t b, uint8_t d, uint8_t e) {
    rec(c).record(22, join(rtt, w, h, fps, kbps, int{a}, int{b}, int{d}, int{e}));
  };
  return t;
}

void Recorder::record(int slot, std::string args) {
  SlotCall call{slot, std::move(args)};
  if (observer_) observer_(call);
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  changed_.notify_all();
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<SlotCall> Recorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> Recorder::of_slot(int slot) const {
  std::vector<std::string> out;
  for (const auto& call : calls()) {
    if (call.slot == slot) out.push_back(call.args);
  }
  return out;
}

bool Recorder::wait_until(const std::function<bool(const std::vector<SlotCall>&)>& pred) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return pred(calls_); });
}

bool Recorder::wait_for_count(int slot, std::size_t count) const {
  return wait_until([&](const std::vector<SlotCall>& calls) {
    std::size_t n = 0;
    for (const auto& call : calls) n += call.slot == slot ? 1 : 0;
    return n >= count;
  });
}

std::string fake_sdp(const std::string& label) {
  return "v=0\r\ns=" + label + "\r\na=fingerprint:sha-256 0A:1B:2C:3D\r\n";
}

namespace {

namespace c2s = messages::client_to_server;

// A session's SDP, signed for its peer.
void queue_signed_sdp(const SignalingSendQueue& queue, e2ee::DeviceIdentity& identity, const Uuid& session,
                      const Uuid& own, const Uuid& peer, const std::string& type, const std::string& sdp) {
  auto signed_by = identity.sign_rtc_sdp(session, type, own, peer, sdp);
  queue.send(c2s::RtcSdp{session, peer, type, sdp, signed_by.signer_pubkey, signed_by.signature});
}

// What a real session queues for its peer: its signed SDP and one local candidate.
void queue_local_signals(const SignalingSendQueue& queue, e2ee::DeviceIdentity& identity, const Uuid& session,
                         const Uuid& own, const Uuid& peer, const std::string& type, const std::string& sdp) {
  queue_signed_sdp(queue, identity, session, own, peer, type, sdp);
  queue.send(c2s::RtcIceCandidate{session, peer, "candidate:" + type + " 1 udp 1 127.0.0.1 9 typ host",
                                  std::string("0"), std::uint16_t{0}});
}

template <class T>
std::vector<T> copy_under(std::mutex& mutex, const std::vector<T>& values) {
  std::lock_guard lock(mutex);
  return values;
}

}  // namespace

boost::asio::awaitable<void> FakeClientSession::send_fast(messages::FastInputPacket packet) {
  std::lock_guard lock(mutex_);
  fast_.push_back(std::move(packet));
  co_return;
}

boost::asio::awaitable<void> FakeClientSession::send_ctrl(messages::ReliableInputPacket packet) {
  std::lock_guard lock(mutex_);
  ctrl_.push_back(std::move(packet));
  co_return;
}

boost::asio::awaitable<Status> FakeClientSession::apply_remote_offer(std::string sdp) {
  note("offer:" + sdp);
  if (offer_error) co_return fail(*offer_error);
  if (params) {
    const std::string answer = fake_sdp("answer to " + sdp.substr(0, sdp.find("\r\n", 6)));
    queue_local_signals(params->signaling, *params->identity, session_id(), params->local_device_id,
                        peer_device_id(), "answer", answer);
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  co_return Status{};
}

boost::asio::awaitable<void> FakeClientSession::sign_local_answer() {
  note("resign");
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    answer = answer_;
  }
  if (answer && params) {
    queue_signed_sdp(params->signaling, *params->identity, session_id(), params->local_device_id, peer_device_id(),
                     "answer", *answer);
  }
  co_return;
}

std::vector<messages::FastInputPacket> FakeClientSession::fast_sent() const { return copy_under(mutex_, fast_); }
std::vector<messages::ReliableInputPacket> FakeClientSession::ctrl_sent() const { return copy_under(mutex_, ctrl_); }

boost::asio::awaitable<Result<std::shared_ptr<HostPeerSession>>> FakeMediaFactory::create_host_session(
    HostSessionParams params) {
  {
    std::lock_guard lock(mutex_);
    host_params_.push_back(params);
  }
  if (while_building) while_building();
  if (host_error) co_return fail(*host_error);
  rtc_session::HostSessionConfig config;
  on_loopback(config, runtime_->executor(), params.session_id, params.local_device_id);
  config.identity = params.identity;
  config.events = params.events;
  config.caller_device_id = params.caller_device_id;
  config.caller_name = params.caller_device_name;
  config.policy = params.policy;
  config.preferred_fps = params.preferred_fps;
  config.quick_reconnect = params.fast_reconnect;
  auto signals = std::make_shared<Signals>();
  auto built = HostPeerSession::create(std::move(config), signals->sender);
  if (!built) co_return std::unexpected(built.error());
  auto session = std::move(*built);
  // The offer is queued while the session is built: a copy goes to the node's queue, the original stays first.
  auto queued = signals->drain();
  for (const auto& msg : queued) {
    if (std::holds_alternative<c2s::RtcSdp>(msg)) params.signaling.send(msg);
    (void)signals->sender.send(msg);
  }
  {
    std::lock_guard lock(mutex_);
    hosts_.push_back({session, std::move(signals)});
  }
  if (host_built) host_built(session);
  co_return session;
}

boost::asio::awaitable<Result<std::shared_ptr<ClientPeerSession>>> FakeMediaFactory::create_client_session(
    ClientSessionParams params) {
  {
    std::lock_guard lock(mutex_);
    client_params_.push_back(params);
  }
  if (while_building) while_building();
  if (client_error) co_return fail(*client_error);
  auto session = std::make_shared<FakeClientSession>(params.session_id, params.host_device_id);
  session->params = params;
  session->offer_error = client_offer_error;
  std::lock_guard lock(mutex_);
  clients_.push_back(session);
  co_return session;
}

std::vector<std::shared_ptr<HostPeerSession>> FakeMediaFactory::hosts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<HostPeerSession>> out;
  for (const auto& host : hosts_) out.push_back(host.session);
  return out;
}
std::vector<Signals::Msg> FakeMediaFactory::host_signals(std::size_t i) const {
  std::shared_ptr<Signals> signals;
  {
    std::lock_guard lock(mutex_);
    signals = hosts_.at(i).signals;
  }
  return signals->drain();
}
std::vector<std::shared_ptr<FakeClientSession>> FakeMediaFactory::clients() const {
  return copy_under(mutex_, clients_);
}
std::vector<HostSessionParams> FakeMediaFactory::host_params() const { return copy_under(mutex_, host_params_); }
std::vector<ClientSessionParams> FakeMediaFactory::client_params() const {
  return copy_under(mutex_, client_params_);
}

void FakeTunnels::set_local_device_id(const Uuid& device_id) {
  std::lock_guard lock(mutex_);
  ids_.push_back(device_id);
}

std::shared_ptr<p2p_rpc::DataChannel> FakeTunnels::get_open_dc(const Uuid& device) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(device);
  return it == open_.end() ? nullptr : it->second;
}

boost::asio::awaitable<std::shared_ptr<p2p_rpc::DataChannel>> FakeTunnels::start_tunnel(
    const Uuid& device, std::chrono::milliseconds wait, SignalingSendQueue, std::shared_ptr<CoreEventCallback>) {
  std::lock_guard lock(mutex_);
  starts_.push_back({device, wait});
  auto it = on_start_.find(device);
  if (it == on_start_.end()) co_return nullptr;
  open_[device] = it->second;
  co_return it->second;
}

boost::asio::awaitable<void> FakeTunnels::handle_tunnel_signal(const Uuid& from, std::string payload_json,
                                                               SignalingSendQueue, std::shared_ptr<CoreEventCallback>) {
  std::lock_guard lock(mutex_);
  signals_.emplace_back(from, std::move(payload_json));
  co_return;
}

void FakeTunnels::set_open(const Uuid& device, std::shared_ptr<p2p_rpc::DataChannel> channel) {
  std::lock_guard lock(mutex_);
  open_[device] = std::move(channel);
}

void FakeTunnels::opens_on_start(const Uuid& device, std::shared_ptr<p2p_rpc::DataChannel> channel) {
  std::lock_guard lock(mutex_);
  on_start_[device] = std::move(channel);
}

std::vector<Uuid> FakeTunnels::local_ids() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

std::vector<FakeTunnels::Start> FakeTunnels::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<std::pair<Uuid, std::string>> FakeTunnels::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

NodeFixture::NodeFixture() {
  NodeOptions options;
  options.clock = clock_;
  options.peer_rpc.make_tunnel_manager = [this](auto, auto) { return tunnels_; };
  options.media = media_;
  handle_ = create_node_handle(recorder_.table(), std::move(options));
}

NodeFixture::~NodeFixture() {
  zv_node_destroy(handle_);
  // The factory's sessions may outlive the node; their events go to the recorder, which goes next.
  media_->shutdown();
}

NodeState& NodeFixture::state() const {
  return *node_of(handle_).state();
}

void NodeFixture::connect(const char* device_id) {
  const auto before = recorder_.of_slot(3).size();
  zv_node_external_ws_connected(handle_, device_id, "这台电脑", 4, 2, "Debian 12", 1920, 1080, 60);
  ASSERT_TRUE(recorder_.wait_for_count(3, before + 1));
}

void NodeFixture::advance(std::chrono::milliseconds step, std::size_t sleepers) {
  (void)eventually([&] { return clock_->sleepers() >= sleepers; });
  clock_->advance(step);
}

std::string NodeFixture::last_of_slot(int slot) const {
  const auto calls = recorder_.of_slot(slot);
  return calls.empty() ? std::string() : calls.back();
}

bool eventually(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string device_json(const std::string& id, const std::string& name, bool online, const std::string& key) {
  return R"({"device_id":")" + id + R"(","device_name":")" + name +
         R"(","platform":"macos","role":"both","os_version":"14.5","online":)" + (online ? "true" : "false") +
         R"(,"busy":false,"privacy_mode_active":false,"screen_width":1,"screen_height":1,"max_fps":60,)"
         R"("last_seen_unix":0,"identity_pubkey":")" + key + R"("})";
}

}  // namespace zv::node::testing
