// A router's UPnP answers as the port mapper reads them: the input as an SSDP answer, and as an HTTP answer whose
// body is read as a device description (at the SSDP answer's LOCATION when it names one), a GetExternalIPAddress
// answer and a SOAP fault. A service read from a description must be safe to write into a request as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/url/parse.hpp>

#include "core/ice/agent/portmap_upnp.hpp"

namespace {

bool fits_a_request_line(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::ice::portmap;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const boost::urls::url fallback = *boost::urls::parse_absolute_uri("http://192.168.1.1:5000/rootDesc.xml");
  const auto location = parse_ssdp_location(text);
  const auto answer = parse_http_answer(text);
  const std::string_view body = answer ? std::string_view(answer->body) : text;
  if (const auto service = parse_upnp_description_xml(location ? *location : fallback, body)) {
    if (!fits_a_request_line(service->host) || !fits_a_request_line(service->control_path) ||
        !fits_a_request_line(service->service_type)) {
      std::abort();
    }
  }
  (void)parse_upnp_external_ip_xml(body);
  (void)parse_upnp_error_code(body);
  return 0;
}
