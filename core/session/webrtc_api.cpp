#include "core/session/webrtc_api.hpp"

#include <array>
#include <chrono>

#include "core/runtime/text.hpp"

namespace zv::rtc_session {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, 15> kRefusedInterfacePrefixes{
    "lo", "utun", "tun", "tap", "ppp", "ipsec", "gif", "stf", "llw", "awdl", "anpi", "vboxnet", "vmnet", "docker",
    "veth"};

bool in_v4(std::uint32_t v, std::uint32_t net, unsigned bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); }

}  // namespace

bool keep_interface(std::string_view name) {
  if (name.size() <= 1) return true;
  const std::string lower = text::ascii_lower(name);
  for (const auto prefix : kRefusedInterfacePrefixes) {
    if (std::string_view(lower).starts_with(prefix)) return false;
  }
  return true;
}

bool keep_local_ip(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    const std::uint32_t v = address.to_v4().to_uint();
    return v != 0 && v != 0x0A0A0A0A && !in_v4(v, 0x7F000000, 8) && !in_v4(v, 0xE0000000, 4) &&
           !in_v4(v, 0xA9FE0000, 16) && !in_v4(v, 0xC6120000, 15) && !in_v4(v, 0x06060000, 16);
  }
  const auto b = address.to_v6().to_bytes();
  if ((b[0] & 0xE0) != 0x20) return false;  // global unicast 2000::/3 only (also leaves out ::, ::1, ff00::/8)
  const bool teredo = b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00;
  const bool documentation = b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8;
  const bool six_to_four = b[0] == 0x20 && b[1] == 0x02;
  return !teredo && !documentation && !six_to_four;
}

NetworkFilters NetworkFilters::production() { return {keep_interface, keep_local_ip, false, {}}; }

NetworkFilters NetworkFilters::loopback_for_tests() {
  return {[](std::string_view) { return true; }, [](const boost::asio::ip::address&) { return true; }, true, {}};
}

Result<std::shared_ptr<rtc::Api>> build_webrtc_api(boost::asio::any_io_executor ex, const NetworkFilters& filters) {
  rtc::SettingEngine settings;
  settings.network_types = {rtc::NetworkType::Udp4, rtc::NetworkType::Udp6};
  settings.ice_disconnected_timeout = 8s;
  settings.ice_failed_timeout = 18s;
  settings.ice_keepalive_interval = 1200ms;
  settings.host_acceptance_min_wait = 0ms;
  settings.srflx_acceptance_min_wait = 60ms;
  settings.prflx_acceptance_min_wait = 90ms;
  settings.relay_acceptance_min_wait = 320ms;
  settings.interface_filter = filters.interface_filter;
  settings.ip_filter = filters.ip_filter;
  settings.include_loopback = filters.include_loopback;
  settings.drop_outgoing = filters.drop_outgoing;

  rtc::MediaEngine media;
  if (auto codecs = media.register_default_codecs(); !codecs) return std::unexpected(codecs.error());
  media.register_feedback({"nack", ""}, rtc::MediaKind::Video);
  media.register_feedback({"nack", "pli"}, rtc::MediaKind::Video);
  rtc::InterceptorRegistry interceptors;
  interceptors.add_nack_responder();
  interceptors.add_nack_generator(20ms);
  interceptors.add_reports();
  if (auto cc = interceptors.add_transport_cc_receiver(media); !cc) return std::unexpected(cc.error());
  return std::make_shared<rtc::Api>(std::move(settings), std::move(media), std::move(interceptors), std::move(ex));
}

}  // namespace zv::rtc_session
