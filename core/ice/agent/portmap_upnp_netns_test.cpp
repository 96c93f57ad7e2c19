// The UPnP-IGD client against a scripted router on the LAN side of a namespace pair: the router 10.77.58.1
// answers SSDP searches (or a third address, 10.77.58.3, answers in its place) and serves its description and
// SOAP control on HTTP servers of its own; the host is 10.77.58.2 with its default route via the router.
#include "core/ice/agent/portmap_upnp.hpp"

#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/agent/portmap_natpmp_pcp.hpp"
#include "core/ice/test_support/netns.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/trace.hpp"

namespace zv::ice::portmap {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address_v4;
using asio::ip::tcp;
using asio::ip::udp;
using testing::kHangGuard;
using testing::start_on;

const Ipv4 kUpnpHost = make_address_v4("10.77.58.2");
const Ipv4 kRouter = make_address_v4("10.77.58.1");
const Ipv4 kUpnpImpostor = make_address_v4("10.77.58.3");
constexpr const char* kWanIp1 = "urn:schemas-upnp-org:service:WANIPConnection:1";

struct HttpRequest {
  std::uint16_t port = 0;  // the server port it reached
  std::string head;
  std::string body;
};
// The answer to one request, or nothing sent and the connection held open.
struct HttpReply {
  std::string bytes;
  bool hold_open = false;
};
using HttpScript = std::function<HttpReply(const HttpRequest&)>;

// The router: an SSDP responder on port 1900 of the group, and HTTP servers on two free ports of its address.
class FakeIgd {
 public:
  FakeIgd(const std::string& ns, HttpScript script, bool answer_from_impostor = false)
      : script_(std::move(script)), answer_from_impostor_(answer_from_impostor) {
    failure_ = testing::run_in_namespace(ns, [&] {
      ssdp_.open(udp::v4());
      ssdp_.set_option(udp::socket::reuse_address(true));
      ssdp_.bind(udp::endpoint(asio::ip::address_v4::any(), SSDP_PORT));
      ssdp_.set_option(asio::ip::multicast::join_group(make_address_v4(std::string(SSDP_MULTICAST_ADDR)), kRouter));
      impostor_.open(udp::v4());
      impostor_.bind(udp::endpoint(kUpnpImpostor, 0));
      for (auto& acceptor : http_) {
        acceptor.open(tcp::v4());
        acceptor.bind(tcp::endpoint(kRouter, 0));
        acceptor.listen();
      }
    });
    if (!failure_.empty()) return;
    asio::co_spawn(io_, answer_searches(), asio::detached);
    for (auto& acceptor : http_) asio::co_spawn(io_, serve(acceptor), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeIgd() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  const std::string& failure() const { return failure_; }
  std::uint16_t port(int i) const { return http_[i].local_endpoint().port(); }
  std::string location() const { return "http://10.77.58.1:" + std::to_string(port(0)) + "/rootDesc.xml"; }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t searches() {
    std::lock_guard lock(mutex_);
    return searches_;
  }

 private:
  asio::awaitable<void> answer_searches() {
    std::array<char, 2048> buffer;
    for (;;) {
      udp::endpoint from;
      const std::size_t n = co_await ssdp_.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
      if (std::string_view(buffer.data(), n).rfind("M-SEARCH", 0) != 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++searches_;
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + std::string(kWanIp1) +
                                 "\r\nLOCATION: " + location() + "\r\n\r\n";
      udp::socket& out = answer_from_impostor_ ? impostor_ : ssdp_;
      co_await out.async_send_to(asio::buffer(answer), from, asio::use_awaitable);
    }
  }
  asio::awaitable<void> serve(tcp::acceptor& acceptor) {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      HttpRequest request;
      request.port = acceptor.local_endpoint().port();
      std::string data;
      boost::system::error_code ec;
      const std::size_t head_end = co_await asio::async_read_until(
          socket, asio::dynamic_buffer(data), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      request.head = data.substr(0, head_end);
      std::size_t length = 0;
      if (const auto at = request.head.find("Content-Length: "); at != std::string::npos) {
        length = std::stoul(request.head.substr(at + 16));
      }
      while (data.size() < head_end + length) {
        std::array<char, 2048> chunk;
        const std::size_t n =
            co_await socket.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        data.append(chunk.data(), n);
      }
      request.body = data.substr(head_end);
      const HttpReply reply = script_(request);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      co_await asio::async_write(socket, asio::buffer(reply.bytes), asio::redirect_error(asio::use_awaitable, ec));
      if (reply.hold_open) held_.push_back(std::move(socket));
    }
  }

  HttpScript script_;
  bool answer_from_impostor_;
  std::string failure_;
  asio::io_context io_;
  udp::socket ssdp_{io_};
  udp::socket impostor_{io_};
  std::array<tcp::acceptor, 2> http_{tcp::acceptor(io_), tcp::acceptor(io_)};
  std::vector<tcp::socket> held_;
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::size_t searches_ = 0;
  std::thread thread_;
};

std::string ok(const std::string& body, const char* line_end = "\r\n") {
  return std::string("HTTP/1.1 200 OK") + line_end + "Content-Type: text/xml" + line_end + line_end + body;
}
std::string fault(int code) {
  return "HTTP/1.1 500 Internal Server Error\r\n\r\n<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><detail><UPnPError "
         "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::to_string(code) + "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}
std::string description(const std::string& url_base = "") {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + url_base +
         "<device><serviceList><service><serviceType>" + std::string(kWanIp1) +
         "</serviceType><controlURL>/ctl/IPConn</controlURL></service></serviceList></device></root>";
}
std::string external_ip(const char* ip) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<u:GetExternalIPAddressResponse xmlns:u=\"" + std::string(kWanIp1) + "\"><NewExternalIPAddress>" + ip +
         "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>";
}
bool is_action(const HttpRequest& r, const char* action) {
  return r.head.find(std::string("#") + action + "\"") != std::string::npos;
}
std::string argument(const HttpRequest& r, const std::string& name) {
  const auto start = r.body.find("<" + name + ">");
  if (start == std::string::npos) return "<absent>";
  const auto from = start + name.size() + 2;
  return r.body.substr(from, r.body.find("</" + name + ">") - from);
}

// The answers of a well-behaved router, with the AddPortMapping answers given in turn.
HttpScript router(std::vector<std::string> add_answers, std::string desc = description(), const char* ip = "203.0.114.7") {
  auto next = std::make_shared<std::size_t>(0);
  return [=](const HttpRequest& r) -> HttpReply {
    if (r.head.rfind("GET ", 0) == 0) return {ok(desc)};
    if (is_action(r, "GetExternalIPAddress")) return {ok(external_ip(ip))};
    if (is_action(r, "AddPortMapping")) return {add_answers.at(std::min((*next)++, add_answers.size() - 1))};
    return {ok("")};
  };
}

class UpnpNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failure = pair_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(testing::Namespaces::setup({
        "ip -n " + pair_.name(0) + " addr add 10.77.58.3/24 dev zva0",
        "ip -n " + pair_.name(1) + " route add default via 10.77.58.1",
    }));
    const std::string entered = testing::run_in_namespace(pair_.name(1), [&] {
      auto created = runtime::Runtime::create(2, "upnp-netns");
      if (created) host_ = std::move(*created);
    });
    ASSERT_TRUE(entered.empty()) << entered;
    ASSERT_TRUE(host_);
  }

  // By default time stands still, so that the router's answers decide and not how fast a loaded machine runs the
  // router; a case that needs a limit to run out passes the system clock.
  std::optional<PortMapping> map(std::uint16_t local_port = 40000,
                                 std::shared_ptr<runtime::Clock> clock = std::make_shared<runtime::ManualClock>()) {
    runtime::trace::Capture capture;
    auto done = start_on(*host_, map_via_upnp_igd(host_->executor(), std::move(clock), kUpnpHost, local_port));
    EXPECT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
    last_reason_.clear();
    for (const auto& event : capture.find("no UPnP-IGD mapping")) {
      for (const auto& field : event.fields) {
        if (field.key == "reason") last_reason_ = field.value;
      }
    }
    return done.get();
  }
  // Why the last map() gave nothing.
  std::string last_reason_;
  std::vector<HttpRequest> adds(FakeIgd& igd) {
    std::vector<HttpRequest> out;
    for (const auto& r : igd.requests()) {
      if (is_action(r, "AddPortMapping")) out.push_back(r);
    }
    return out;
  }

  testing::NamespacePair pair_{58};
  std::unique_ptr<runtime::Runtime> host_;
};

TEST_F(UpnpNetns, MapsThroughTheRouterAndReleasesWithDeletePortMapping) {
  FakeIgd igd(pair_.name(0), router({ok("")}));
  ASSERT_TRUE(igd.failure().empty()) << igd.failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping) << last_reason_;
  EXPECT_EQ(mapping->protocol_name, "UPnP-IGD");
  EXPECT_EQ(mapping->external_addr, make_address_v4("203.0.114.7"));
  EXPECT_EQ(mapping->external_port, 40000);
  EXPECT_EQ(mapping->lifetime_secs, 1800u);
  const auto requests = igd.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "GET /rootDesc.xml HTTP/1.1");
  EXPECT_NE(requests[0].head.find("\r\nHost: 10.77.58.1:" + std::to_string(igd.port(0)) + "\r\n"), std::string::npos);
  EXPECT_EQ(argument(requests[2], "NewInternalClient"), "10.77.58.2");
  EXPECT_EQ(argument(requests[2], "NewInternalPort"), "40000");
  EXPECT_EQ(argument(requests[2], "NewProtocol"), "UDP");
  EXPECT_EQ(argument(requests[2], "NewLeaseDuration"), "1800");
  EXPECT_EQ(argument(requests[2], "NewPortMappingDescription"), "ZVRemote");

  auto released = [](asio::any_io_executor executor, PortMapRelease release) -> asio::awaitable<bool> {
    co_await delete_port_mapping(std::move(executor), runtime::system_clock(), std::move(release));
    co_return true;
  };
  ASSERT_EQ(start_on(*host_, released(host_->executor(), mapping->release)).wait_for(kHangGuard),
            std::future_status::ready);
  const auto after = igd.requests();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_TRUE(is_action(after[3], "DeletePortMapping"));
  EXPECT_EQ(argument(after[3], "NewExternalPort"), "40000");
}

TEST_F(UpnpNetns, AddPortMappingAnswers) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::optional<std::uint16_t> external_port;
    std::vector<std::pair<std::string, std::string>> sent;  // external port and lease of each AddPortMapping
  };
  const std::vector<Case> cases = {
      {"a conflict moves the port once", {fault(718), ok("")}, alternative_external_port(40000),
       {{"40000", "1800"}, {std::to_string(alternative_external_port(40000)), "1800"}}},
      {"a second conflict ends it", {fault(718), fault(718)}, std::nullopt,
       {{"40000", "1800"}, {std::to_string(alternative_external_port(40000)), "1800"}}},
      {"only permanent leases is no mapping", {fault(725), ok("")}, std::nullopt, {{"40000", "1800"}}},
      {"unauthorised ends it at once", {"HTTP/1.1 401 Unauthorized\r\n\r\n"}, std::nullopt, {{"40000", "1800"}}},
      {"another UPnP error ends it", {fault(606)}, std::nullopt, {{"40000", "1800"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answers = std::make_shared<std::vector<std::string>>(c.answers);
    auto next = std::make_shared<std::size_t>(0);
    FakeIgd igd(pair_.name(0), [=](const HttpRequest& r) -> HttpReply {
      if (r.head.rfind("GET ", 0) == 0) return {ok(description())};
      if (is_action(r, "GetExternalIPAddress")) return {ok(external_ip("203.0.114.7"))};
      return {answers->at(std::min((*next)++, answers->size() - 1))};
    });
    ASSERT_TRUE(igd.failure().empty()) << igd.failure();
    const auto mapping = map();
    EXPECT_EQ(mapping ? std::optional<std::uint16_t>(mapping->external_port) : std::nullopt, c.external_port)
        << last_reason_;
    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& r : adds(igd)) sent.emplace_back(argument(r, "NewExternalPort"), argument(r, "NewLeaseDuration"));
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(UpnpNetns, RoutersThatGiveNoMapping) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  struct Case {
    const char* what;
    HttpScript script;
    bool impostor = false;
    bool reaches_add = false;
  };
  const std::vector<Case> cases = {
      {"an SSDP answer from another host than its LOCATION", router({ok("")}), true},
      {"a description over 64 KiB", [&](const HttpRequest&) -> HttpReply {
         return {head + description() + std::string(HTTP_ANSWER_LIMIT, ' ')};
       }},
      {"a description that never ends", [&](const HttpRequest&) -> HttpReply { return {head + description(), true}; }},
      {"malformed XML", [&](const HttpRequest&) -> HttpReply { return {head + description().substr(0, 120)}; }},
      {"a shared-space WAN address", router({ok("")}, description(), "100.64.1.2")},
      {"a private WAN address", router({ok("")}, description(), "192.168.0.2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIgd igd(pair_.name(0), c.script, c.impostor);
    ASSERT_TRUE(igd.failure().empty()) << igd.failure();
    EXPECT_FALSE(map(40000, runtime::system_clock()));
    EXPECT_EQ(adds(igd).size(), 0u) << "no AddPortMapping request";
    if (c.impostor) {
      EXPECT_GT(igd.searches(), 0u);
      EXPECT_TRUE(igd.requests().empty()) << "nothing fetched on an impostor's word";
    }
  }
}

TEST_F(UpnpNetns, UrlBaseOnAnotherPortAndLfOnlyHeads) {
  std::shared_ptr<FakeIgd> igd;
  auto script = [&igd](const HttpRequest& r) -> HttpReply {
    if (r.head.rfind("GET ", 0) == 0) {
      return {ok(description("<URLBase>http://10.77.58.1:" + std::to_string(igd->port(1)) + "</URLBase>"), "\n")};
    }
    if (is_action(r, "GetExternalIPAddress")) return {ok(external_ip("203.0.114.7"), "\n")};
    return {ok("", "\n")};
  };
  igd = std::make_shared<FakeIgd>(pair_.name(0), script);
  ASSERT_TRUE(igd->failure().empty()) << igd->failure();
  const auto mapping = map();
  ASSERT_TRUE(mapping);
  const auto requests = igd->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].port, igd->port(0));
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].port, igd->port(1)) << "SOAP goes where URLBase points";
    EXPECT_EQ(requests[i].head.substr(0, requests[i].head.find("\r\n")), "POST /ctl/IPConn HTTP/1.1");
    EXPECT_NE(requests[i].head.find("\r\nHost: 10.77.58.1:" + std::to_string(igd->port(1)) + "\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace zv::ice::portmap
