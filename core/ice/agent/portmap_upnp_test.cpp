#include "core/ice/agent/portmap_upnp.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/runtime/runtime.hpp"

namespace zv::ice::portmap {
namespace {

using boost::asio::ip::make_address_v4;

TEST(SsdpSearch, RequestText) {
  EXPECT_EQ(ssdp_search_request("urn:schemas-upnp-org:device:InternetGatewayDevice:1"),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
            "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n");
}

TEST(SsdpLocation, OnlyTheFirstLocationLineCountsAndItMustBeHttpOnAPrivateLanAddress) {
  struct Case {
    const char* answer;
    const char* url;  // nullptr: none
  };
  for (const Case& c : std::initializer_list<Case>{
           {"HTTP/1.1 200 OK\r\nLoCaTiOn:   http://192.168.1.1:5000/rootDesc.xml  \r\nST: x\r\n\r\n",
            "http://192.168.1.1:5000/rootDesc.xml"},
           {"HTTP/1.1 200 OK\nLOCATION: http://10.0.0.1/d.xml\n\n", "http://10.0.0.1/d.xml"},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://router.lan/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://[fe80::1]/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: https://192.168.1.1/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://8.8.8.8/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://10.10.10.10/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1/d.xml\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION:\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nST: x\r\n\r\n", nullptr},
           // A bad first LOCATION is not made good by a second one.
           {"HTTP/1.1 200 OK\r\nLOCATION: ftp://192.168.1.1/\r\nLOCATION: http://192.168.1.1/\r\n\r\n", nullptr},
           {"HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1/a b\r\n\r\n", nullptr},
       }) {
    SCOPED_TRACE(c.answer);
    const auto location = parse_ssdp_location(c.answer);
    if (c.url == nullptr) {
      EXPECT_FALSE(location);
    } else {
      ASSERT_TRUE(location);
      EXPECT_EQ(location->buffer(), c.url);
    }
  }
}

std::string service_block(const char* type, const char* control) {
  return std::string("<service><serviceType>") + type + "</serviceType><serviceId>x</serviceId>" + control +
         "</service>";
}

std::string description(const std::string& services, const std::string& url_base = "") {
  return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + url_base +
         "<device><deviceList><device><serviceList>" + services +
         "</serviceList></device></deviceList></device></root>";
}

constexpr const char* kIp1 = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kIp2 = "urn:schemas-upnp-org:service:WANIPConnection:2";
constexpr const char* kPpp = "urn:schemas-upnp-org:service:WANPPPConnection:1";

TEST(UpnpDescription, PicksTheBestRankedServiceAndResolvesItsControlUrl) {
  const auto location = boost::urls::parse_absolute_uri("http://192.168.1.1:49152/rootDesc.xml").value();
  struct Case {
    const char* what;
    std::string xml;
    std::optional<IgdService> expected;
  };
  const std::vector<Case> cases = {
      {"WANIPConnection:2 wins over an earlier :1",
       description(service_block(kIp1, "<controlURL>/one</controlURL>") +
                   service_block(kIp2, "<controlURL>/two?x=1#frag</controlURL>")),
       IgdService{"192.168.1.1:49152", "/two?x=1", kIp2, make_address_v4("192.168.1.1"), 49152}},
      {"of two equals the first", description(service_block(kIp1, "<controlURL>/a</controlURL>") +
                                             service_block(kIp1, "<controlURL>/b</controlURL>")),
       IgdService{"192.168.1.1:49152", "/a", kIp1, make_address_v4("192.168.1.1"), 49152}},
      {"PPP only when no IP service qualifies; empty and empty-element control URLs are skipped",
       description(service_block(kPpp, "<controlURL>/ppp</controlURL>") +
                   service_block(kIp1, "<controlURL></controlURL>") + service_block(kIp2, "<controlURL/>")),
       IgdService{"192.168.1.1:49152", "/ppp", kPpp, make_address_v4("192.168.1.1"), 49152}},
      {"URLBase on another port; service type compared without case, kept as written",
       description(service_block("URN:schemas-upnp-org:service:WANIPConnection:1", "<controlURL>/ctl/IPConn</controlURL>"),
                   "<URLBase>http://192.168.1.1:5000</URLBase>"),
       IgdService{"192.168.1.1:5000", "/ctl/IPConn", "URN:schemas-upnp-org:service:WANIPConnection:1",
                  make_address_v4("192.168.1.1"), 5000}},
      {"port 80 leaves it out of the Host header",
       description(service_block(kIp1, "<controlURL>http://192.168.1.1:80/c</controlURL>")),
       IgdService{"192.168.1.1", "/c", kIp1, make_address_v4("192.168.1.1"), 80}},
      {"prefixed element names", "<r:root xmlns:r=\"urn:schemas-upnp-org:device-1-0\"><r:service><r:serviceType>" +
                                     std::string(kIp1) + "</r:serviceType><r:controlURL>/p</r:controlURL></r:service></r:root>",
       IgdService{"192.168.1.1:49152", "/p", kIp1, make_address_v4("192.168.1.1"), 49152}},
      {"only other services", description(service_block("urn:schemas-upnp-org:service:Layer3Forwarding:1",
                                                        "<controlURL>/l3</controlURL>")),
       std::nullopt},
      {"a control URL on a public address", description(service_block(kIp1, "<controlURL>http://8.8.8.8/c</controlURL>")),
       std::nullopt},
      {"a control URL with a host name", description(service_block(kIp1, "<controlURL>http://gw.lan/c</controlURL>")),
       std::nullopt},
      {"a service type with a space", description(service_block("urn:schemas-upnp-org:service:WANIPConnection:1 ",
                                                                "<controlURL>/c</controlURL>")),
       IgdService{"192.168.1.1:49152", "/c", kIp1, make_address_v4("192.168.1.1"), 49152}},
      {"a service type with a line break inside", description(service_block("urn:schemas-upnp-org:service:WANIP\r\nX:1",
                                                                            "<controlURL>/c</controlURL>")),
       std::nullopt},
      {"a control path with a line break", description(service_block(kIp1, "<controlURL>/c\r\nX-Evil: 1</controlURL>")),
       std::nullopt},
      {"malformed XML", description(service_block(kIp1, "<controlURL>/c</controlURL>")).substr(0, 150), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto service = parse_upnp_description_xml(location, c.xml);
    if (!c.expected) {
      EXPECT_FALSE(service);
    } else {
      ASSERT_TRUE(service) << service.error();
      EXPECT_EQ(*service, *c.expected);
    }
  }
}

TEST(UpnpAnswers, ExternalAddressAndErrorCode) {
  const auto envelope = [](const std::string& inner) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           inner + "</s:Body></s:Envelope>";
  };
  const auto ip_answer = [&](const std::string& ip) {
    return envelope("<u:GetExternalIPAddressResponse xmlns:u=\"x\"><NewExternalIPAddress>" + ip +
                    "</NewExternalIPAddress></u:GetExternalIPAddressResponse>");
  };
  EXPECT_EQ(parse_upnp_external_ip_xml(ip_answer(" 203.0.114.5 ")).value(), make_address_v4("203.0.114.5"));
  for (const char* bad : {"100.64.1.2", "192.168.0.2", "1.2.3", "1.2.3.4.5", "01.2.3.4", "", "a.b.c.d"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_upnp_external_ip_xml(ip_answer(bad)));
  }
  EXPECT_FALSE(parse_upnp_external_ip_xml("<NewExternalIPAddress>203.0.114.5"));

  const auto fault = [&](const std::string& code) {
    return envelope("<s:Fault><faultcode>s:Client</faultcode><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                    "<errorCode>" + code + "</errorCode><errorDescription>x</errorDescription></UPnPError></detail></s:Fault>");
  };
  EXPECT_EQ(parse_upnp_error_code(fault("718")), 718);
  EXPECT_EQ(parse_upnp_error_code(fault(" 725 ")), 725);
  EXPECT_FALSE(parse_upnp_error_code(fault("7x8")));
  EXPECT_FALSE(parse_upnp_error_code("<errorDescription>>718<</errorDescription>"));
}

TEST(UpnpAlternativePort, TopBitSetAfterAdding137) {
  EXPECT_EQ(alternative_external_port(50000), 50137);
  EXPECT_EQ(alternative_external_port(1000), 33905);
  EXPECT_EQ(alternative_external_port(65500), 32869);
}

TEST(UpnpSoap, EnvelopeAndRequestText) {
  EXPECT_EQ(soap_body("GetExternalIPAddress", kIp1, {}),
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:GetExternalIPAddress "
            "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"/></s:Body></s:Envelope>");
  EXPECT_EQ(soap_body("DeletePortMapping", kIp1, {{"NewRemoteHost", ""}, {"NewExternalPort", "40000"}}),
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:DeletePortMapping "
            "xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\"><NewRemoteHost></NewRemoteHost>"
            "<NewExternalPort>40000</NewExternalPort></u:DeletePortMapping></s:Body></s:Envelope>");
  const IgdService service{"192.168.1.1:5000", "/ctl/IPConn", kIp1, make_address_v4("192.168.1.1"), 5000};
  EXPECT_EQ(soap_request(service, "AddPortMapping", std::string(300, 'x')),
            "POST /ctl/IPConn HTTP/1.1\r\nHost: 192.168.1.1:5000\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
            "Content-Length: 300\r\nSOAPACTION: \"urn:schemas-upnp-org:service:WANIPConnection:1#AddPortMapping\"\r\n"
            "Connection: close\r\n\r\n" + std::string(300, 'x'));
}

TEST(UpnpHttpAnswer, HeadBodySplitAndStatus) {
  struct Case {
    std::string bytes;
    std::optional<std::uint16_t> status;
    std::string body;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n<x/>", 200, "<x/>"},
           {"HTTP/1.1 500 Internal\nA: b\n\n<fault/>\r\n\r\n", 500, "<fault/>\r\n\r\n"},
           {"HTTP/1.1  +200\r\n\r\n", 200, ""},
           {"HTTP/1.1\r\n\r\nbody", std::nullopt, ""},
           {"HTTP/1.1 70000 Big\r\n\r\n", std::nullopt, ""},
           {"HTTP/1.1 200 OK\r\nno blank line", std::nullopt, ""},
           {"HTTP/1.1 200 OK\r\n\r\n\xff", 200, "\xef\xbf\xbd"},
       }) {
    SCOPED_TRACE(c.bytes);
    const auto answer = parse_http_answer(c.bytes);
    if (!c.status) {
      EXPECT_FALSE(answer);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->status, *c.status);
      EXPECT_EQ(answer->body, c.body);
    }
  }
}

// One HTTP server connection on loopback: it reads the request head, writes `answer`, then closes, or (when
// `hold_open`) keeps the connection open without closing it until the test ends.
class OneShotHttpServer {
 public:
  OneShotHttpServer(std::string answer, bool hold_open) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({make_address_v4("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this, answer = std::move(answer), hold_open] {
      boost::system::error_code ec;
      acceptor_.accept(socket_, ec);
      if (ec) return;
      std::string head;
      boost::asio::read_until(socket_, boost::asio::dynamic_buffer(head), "\r\n\r\n", ec);
      request_ = head;
      boost::asio::write(socket_, boost::asio::buffer(answer), ec);
      if (!hold_open) socket_.close(ec);
    });
  }
  ~OneShotHttpServer() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // The request head, once the exchange has ended.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  boost::asio::ip::tcp::socket socket_{io_};
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(UpnpHttpExchange, AnswersLimitsAndSlowServers) {
  auto runtime = runtime::Runtime::create(1, "portmap-http");
  ASSERT_TRUE(runtime);
  const std::string head = "HTTP/1.1 200 OK\nServer: fake\n\n";
  struct Case {
    const char* what;
    std::string answer;
    bool hold_open;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"LF-only head", head + "<ok/>", false, true},
      {"exactly the limit", head + std::string(HTTP_ANSWER_LIMIT - head.size(), 'x'), false, true},
      {"one byte over the limit", head + std::string(HTTP_ANSWER_LIMIT - head.size() + 1, 'x'), false, false},
      {"a server that never ends its answer", head + "<ok/>", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneShotHttpServer server(c.answer, c.hold_open);
    auto done = testing::start_on(**runtime, http_exchange((*runtime)->executor(), runtime::system_clock(),
                                                           make_address_v4("127.0.0.1"), server.port(),
                                                           "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
    const auto answer = done.get();
    EXPECT_EQ(bool(answer), c.answered) << (answer ? "" : answer.error());
    if (answer) {
      EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(server.request(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  }
}

}  // namespace
}  // namespace zv::ice::portmap
