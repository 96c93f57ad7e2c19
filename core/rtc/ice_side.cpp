#include "core/rtc/ice_side.hpp"

#include "core/rtc/agent_conn_transport.hpp"
#include "core/runtime/task.hpp"

namespace zv::rtc {
namespace {

ice::NetworkType to_ice(NetworkType type) {
  switch (type) {
    case NetworkType::Udp4: return ice::NetworkType::Udp4;
    case NetworkType::Udp6: return ice::NetworkType::Udp6;
    case NetworkType::Tcp4: return ice::NetworkType::Tcp4;
    case NetworkType::Tcp6: return ice::NetworkType::Tcp6;
  }
  return ice::NetworkType::Unspecified;
}

std::optional<ice::Duration> to_ice(const std::optional<std::chrono::milliseconds>& d) {
  if (!d) return std::nullopt;
  return std::chrono::duration_cast<ice::Duration>(*d);
}

// Stopped by aborting its task: the cancellation channel's sending end stays here, so the connect itself is
// never cancelled by the channel.
boost::asio::awaitable<void> connect_task(std::shared_ptr<ice::Agent> agent, bool controlling, std::string ufrag,
                                          std::string pwd, boost::asio::any_io_executor ex,
                                          std::function<void(std::shared_ptr<DatagramTransport>)> on_connected,
                                          std::function<void(std::string)> on_failed) {
  auto [never_cancels, cancel] = runtime::unbounded_channel<std::monostate>();
  ice::Result<std::shared_ptr<ice::AgentConn>> conn = std::unexpected(ice::Error(ice::ErrorKind::ErrClosed));
  if (controlling) {
    conn = co_await agent->dial(std::move(cancel), std::move(ufrag), std::move(pwd));
  } else {
    conn = co_await agent->accept(std::move(cancel), std::move(ufrag), std::move(pwd));
  }
  if (!conn) {
    on_failed("ICE: " + conn.error().text());
    co_return;
  }
  on_connected(make_agent_conn_transport(*conn, ex));
}

}  // namespace

ice::AgentConfig agent_config(const SettingEngine& settings, const Configuration& configuration) {
  ice::AgentConfig config;
  for (const auto& server : configuration.ice_servers) {
    for (const auto& text : server.urls) {
      auto url = ice::Url::parse_url(text);
      if (!url) continue;
      if (url->scheme == ice::SchemeType::Turn || url->scheme == ice::SchemeType::Turns) {
        url->username = server.username;
        url->password = server.credential;
      }
      config.urls.push_back(std::move(*url));
    }
  }
  for (auto type : settings.network_types) config.network_types.push_back(to_ice(type));
  config.disconnected_timeout = to_ice(settings.ice_disconnected_timeout);
  config.failed_timeout = to_ice(settings.ice_failed_timeout);
  config.keepalive_interval = to_ice(settings.ice_keepalive_interval);
  config.host_acceptance_min_wait = to_ice(settings.host_acceptance_min_wait);
  config.srflx_acceptance_min_wait = to_ice(settings.srflx_acceptance_min_wait);
  config.prflx_acceptance_min_wait = to_ice(settings.prflx_acceptance_min_wait);
  config.relay_acceptance_min_wait = to_ice(settings.relay_acceptance_min_wait);
  config.interface_filter = settings.interface_filter;
  config.ip_filter = settings.ip_filter;
  config.include_loopback = settings.include_loopback;
  config.lite = settings.lite;
  if (settings.lite) config.candidate_types = {ice::CandidateType::Host};
  return config;
}

IceSide::IceSide(std::shared_ptr<ice::Agent> agent) : agent_(std::move(agent)) {}

IceSide::~IceSide() { close(); }

Result<std::unique_ptr<IceSide>> IceSide::create(const SettingEngine& settings, const Configuration& configuration,
                                                 std::string local_ufrag, std::string local_pwd,
                                                 boost::asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock,
                                                 Events events) {
  auto config = agent_config(settings, configuration);
  config.local_ufrag = std::move(local_ufrag);
  config.local_pwd = std::move(local_pwd);
  auto agent = ice::Agent::create(ex, std::move(config), std::move(clock));
  if (!agent) return fail("ICE: " + agent.error().text());
  (*agent)->on_candidate(std::move(events.on_candidate));
  (*agent)->on_connection_state_change(std::move(events.on_state));
  (*agent)->on_selected_candidate_pair_change(
      [changed = std::move(events.on_selected_pair_change)](const ice::CandidatePtr&, const ice::CandidatePtr&) {
        changed();
      });
  return std::unique_ptr<IceSide>(new IceSide(std::move(*agent)));
}

Status IceSide::gather(bool controlling) {
  if (gathering_.exchange(true)) return {};
  agent_->internal()->expect_role(controlling);
  if (auto st = agent_->gather_candidates(); !st) return fail("ICE: " + st.error().text());
  return {};
}

Status IceSide::add_remote_candidate(std::string_view text) {
  constexpr std::string_view kPrefix = "candidate:";
  if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  auto candidate = ice::unmarshal_candidate(text);
  if (!candidate) return fail("malformed ICE candidate: " + candidate.error().text());
  if (auto st = agent_->add_remote_candidate(std::move(*candidate)); !st) return fail("ICE: " + st.error().text());
  return {};
}

void IceSide::start(bool controlling, std::string remote_ufrag, std::string remote_pwd,
                    boost::asio::any_io_executor ex,
                    std::function<void(std::shared_ptr<DatagramTransport>)> on_connected,
                    std::function<void(std::string)> on_failed) {
  auto task = runtime::spawn(ex,
                             connect_task(agent_, controlling, std::move(remote_ufrag), std::move(remote_pwd), ex,
                                          std::move(on_connected), std::move(on_failed)),
                             "rtc ice connect");
  std::lock_guard lock(mutex_);
  connect_ = std::move(task);
}

ice::CandidatePairPtr IceSide::selected_pair() const { return agent_->get_selected_candidate_pair(); }

std::uint64_t IceSide::inbound_datagrams_dropped() const { return agent_->get_dropped().inbound_datagrams; }

void IceSide::close() {
  {
    std::lock_guard lock(mutex_);
    connect_.abort();
  }
  (void)agent_->close();
}

}  // namespace zv::rtc
