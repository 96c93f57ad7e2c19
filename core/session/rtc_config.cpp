#include "core/session/rtc_config.hpp"

#include <algorithm>

#include "core/runtime/text.hpp"
#include "core/session/route.hpp"

namespace zv::rtc_session {
namespace {

struct HostPort {
  std::string host;  // lower-cased
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};

// Appends url unless the list already holds it (ASCII case-insensitively); true when it was appended.
bool push_unique(std::vector<std::string>& list, std::string_view url) {
  const bool present =
      std::ranges::any_of(list, [&](const std::string& known) { return text::equals_ascii_nocase(known, url); });
  if (!present) list.emplace_back(url);
  return !present;
}

std::string stun_url(std::string_view host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string url = "stun:";
  if (v6) url += '[';
  url += host;
  if (v6) url += ']';
  url += ':';
  url += std::to_string(port);
  return url;
}

}  // namespace

void StunOverrideList::replace(std::vector<std::string> urls) {
  if (urls.empty()) return;
  if (urls.size() > kMax) urls.resize(kMax);
  std::lock_guard lock(mutex_);
  urls_ = std::move(urls);
}

std::optional<std::vector<std::string>> StunOverrideList::get() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

std::vector<std::string> built_in_stun_urls() { return {DEFAULT_STUN_URLS.begin(), DEFAULT_STUN_URLS.end()}; }

StunOverrideList& stun_override_urls() {
  static StunOverrideList list;
  return list;
}

rtc::Configuration build_rtc_config(const messages::TurnCredentials& turn, const std::vector<std::string>& default_stun,
                                    StunOverrideList& overrides) {
  std::vector<std::string> turn_udp, turn_tcp, turn_tls;
  std::vector<HostPort> turn_hosts;
  struct StunEntry {
    std::string url;
    HostPort key;
  };
  std::vector<StunEntry> stun;

  for (const std::string& written : turn.urls) {
    const std::string_view url = text::trim(written);
    if (url.empty()) continue;
    const std::string lower = text::ascii_lower(url);
    if (lower.starts_with("turns:")) {
      push_unique(turn_tls, url);
    } else if (lower.starts_with("turn:")) {
      if (lower.find("transport=tcp") != std::string::npos) {
        push_unique(turn_tcp, url);
      } else if (push_unique(turn_udp, url)) {
        if (const auto hp = ice_url_host_port(url)) turn_hosts.push_back({text::ascii_lower(hp->host), hp->port});
      }
    } else if (lower.starts_with("stun:")) {
      const auto hp = ice_url_host_port(url);
      if (!hp || !is_public_ip(hp->host)) continue;
      HostPort key{text::ascii_lower(hp->host), hp->port};
      if (std::ranges::any_of(stun, [&](const StunEntry& e) { return e.key == key; })) continue;
      stun.push_back({stun_url(hp->host, hp->port), std::move(key)});
    }
  }

  std::vector<std::string> override_urls;
  for (const auto& entry : stun) push_unique(override_urls, entry.url);
  for (const auto& host : turn_hosts) {
    if (is_public_ip(host.host)) push_unique(override_urls, stun_url(host.host, host.port));
  }
  overrides.replace(std::move(override_urls));

  rtc::Configuration config;
  rtc::IceServer stun_server;
  for (const auto& entry : stun) {
    if (std::ranges::find(turn_hosts, entry.key) == turn_hosts.end()) stun_server.urls.push_back(entry.url);
  }
  if (!stun_server.urls.empty()) config.ice_servers.push_back(std::move(stun_server));
  const bool has_turn = !turn_udp.empty() || !turn_tcp.empty() || !turn_tls.empty();
  if (has_turn && !turn.username.empty() && !turn.credential.empty()) {
    rtc::IceServer relay{{}, turn.username, turn.credential};
    for (auto* list : {&turn_udp, &turn_tcp, &turn_tls}) {
      relay.urls.insert(relay.urls.end(), std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
    }
    config.ice_servers.push_back(std::move(relay));
  }
  if (config.ice_servers.empty()) return build_p2p_only_rtc_config(default_stun, overrides);
  return config;
}

rtc::Configuration build_p2p_only_rtc_config(const std::vector<std::string>& default_stun,
                                             const StunOverrideList& overrides) {
  rtc::IceServer server;
  if (auto urls = overrides.get(); urls && !urls->empty()) {
    server.urls = std::move(*urls);
  } else {
    server.urls = default_stun;
  }
  if (server.urls.empty()) return {};
  return rtc::Configuration{{std::move(server)}};
}

}  // namespace zv::rtc_session
