// One request to the REST API of a server with one account (a@example.com, "password1") and a device.
// The input is method, target, Authorization, X-Device-ID and body, split at the first four newlines; a
// first byte with its low bit set puts the account's token in front of the Authorization text, so that
// the signed-in calls are reached too. Every answer must have a status and, for JSON, a body that parses.
#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/devserver/server/rest_api.hpp"
#include "tools/devserver/server/secrets.hpp"
#include "tools/devserver/server/store_fuzz_support.hpp"

namespace {

using namespace zv;
using namespace zv::devserver;
namespace asio = boost::asio;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class NoPresence : public PresenceView {
 public:
  bool is_online(const Uuid&) const override { return false; }
  void device_changed(const Uuid&, const messages::DeviceInfo&) override {}
  void device_removed(const Uuid&, const Uuid&) override {}
  void token_revoked(const std::string&) override {}
};

// Cheap stand-ins for the password hash, so that an input runs in microseconds.
PasswordHasher& hasher() {
  static PasswordHasher h(1, 4,
                          {[](std::string_view p) { return "fake$" + std::string(p); },
                           [](std::string_view p, std::string_view stored) { return stored == "fake$" + std::string(p); }});
  return h;
}

std::string_view next_field(std::string_view& rest) {
  const auto cut = rest.find('\n');
  const std::string_view field = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool signed_in = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  HttpRequest request;
  request.method = next_field(rest);
  request.target = next_field(rest);
  request.authorization = std::string(signed_in ? "Bearer " + std::string(kToken) : "") + std::string(next_field(rest));
  request.device_id = next_field(rest);
  request.body = rest;
  request.client = "192.0.2.1";

  static testing::FuzzDatabase database("zv-fuzz-rest-api");
  Store& store = database.emptied();
  const auto account = store.create_account("a@example.com", "A", "fake$password1").value().value();
  const Uuid device = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
  if (!store.claim_device(account.user_id, device)) std::abort();
  if (!store.add_token(token_digest(kToken), account.user_id, device, 4'000'000'000)) std::abort();
  NoPresence presence;
  FaultHooks faults;
  RestConfig config;
  config.test_endpoints = (data[0] & 2) != 0;
  config.email_verification = (data[0] & 4) == 0;
  RestApi api(store, presence, faults, hasher(), config, [] { return std::int64_t{1'800'000'000}; });

  asio::io_context io;
  std::optional<HttpResponse> answer;
  asio::co_spawn(io, api.handle(std::move(request), "http://127.0.0.1:9"),
                 [&](std::exception_ptr e, HttpResponse r) {
                   if (e) std::abort();
                   answer = std::move(r);
                 });
  io.run();
  if (!answer || answer->status < 200 || answer->status > 599) std::abort();
  if (answer->content_type == "application/json") {
    boost::system::error_code ec;
    boost::json::parse(answer->body, ec);
    if (ec) std::abort();
  }
  return 0;
}
