#include "core/node/owned_signaling.hpp"

#include <gtest/gtest.h>

#include "core/node/c_handle.hpp"
#include "core/node/node_test_support.hpp"
#include "core/node/websocket_client.hpp"

namespace zv::node {
namespace {

using std::chrono::milliseconds;

class OwnedSignalingStopTest : public testing::NodeFixture {
 protected:
  testing::RefusingPort refusing_;
};

// A stop while the loop waits to reconnect is reported like any other stop. The server is a loopback port that
// nothing listens on, so every attempt fails at once.
TEST_F(OwnedSignalingStopTest, StopDuringTheWaitBeforeAReconnectIsReported) {
  const std::string server = "ws://127.0.0.1:" + std::to_string(refusing_.port());
  ASSERT_EQ(zv_node_connect_signaling(handle_, server.c_str(), "token", kOwnId, "Host", 4, 2, "Debian 12", 1920,
                                      1080, 60),
            1);
  ASSERT_TRUE(recorder_.wait_for_count(0, 1));
  ASSERT_TRUE(last_of_slot(0).starts_with("0|" + std::string(kReconnectingPrefix))) << last_of_slot(0);
  ASSERT_TRUE(testing::eventually([&] { return clock_->sleepers() >= 1; })) << "waiting to reconnect";
  node_of(handle_).stop_signaling_link();
  ASSERT_TRUE(recorder_.wait_for_count(0, 2));
  EXPECT_EQ(last_of_slot(0), "0|" + std::string(kStoppedText));
}

TEST(OwnedSignalingTest, ServerAddressBecomesTheDeviceSocketUrl) {
  struct Case {
    const char* server;
    const char* url;
  } cases[] = {
      {"https://acct.example/", "wss://acct.example/ws/device"},
      {"http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws/device"},
      {"acct.example", "wss://acct.example/ws/device"},
      {"acct.example:8443", "wss://acct.example:8443/ws/device"},
      {"ws://acct.example///", "ws://acct.example/ws/device"},
      {"wss://acct.example/base", "wss://acct.example/base/ws/device"},
      {" \t https://acct.example \n", "wss://acct.example/ws/device"},
      // Schemes in capitals are still schemes, and a path that names the socket already is kept as it is.
      {"HTTPS://Acct.Example", "wss://Acct.Example/ws/device"},
      {"Http://acct.example", "ws://acct.example/ws/device"},
      {"WSS://acct.example", "wss://acct.example/ws/device"},
      {"wss://acct.example/ws/device", "wss://acct.example/ws/device"},
      {"https://acct.example/ws/device/", "wss://acct.example/ws/device"},
      {"", "wss:/ws/device"},
  };
  for (const auto& c : cases) EXPECT_EQ(signaling_url(c.server), c.url) << c.server;
}

TEST(OwnedSignalingTest, ReconnectDelayDoublesToItsCapWithBoundedJitter) {
  struct Case {
    int failures;
    std::uint64_t random;
    milliseconds delay;
  } cases[] = {
      {0, 0, milliseconds(3000)},      {1, 0, milliseconds(3000)},     {1, 750, milliseconds(3750)},
      {1, 751, milliseconds(3000)},    {2, 0, milliseconds(6000)},     {3, 0, milliseconds(12000)},
      {5, 0, milliseconds(48000)},     {6, 0, milliseconds(60000)},    {40, 0, milliseconds(60000)},
      {40, ~0ull, milliseconds(60000 + (~0ull % 15001))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reconnect_delay(c.failures, c.random), c.delay) << c.failures << " " << c.random;
  }
  EXPECT_LE(reconnect_delay(1000, ~0ull), milliseconds(75000));
}

TEST(OwnedSignalingTest, WebSocketUrlsTheClientTakes) {
  struct Case {
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    const char* port;
    const char* host_field;
    const char* target;
  } cases[] = {
      {"wss://acct.example/ws/device", true, true, "acct.example", "443", "acct.example", "/ws/device"},
      {"ws://127.0.0.1:8787/ws/device?x=1", true, false, "127.0.0.1", "8787", "127.0.0.1:8787", "/ws/device?x=1"},
      {"WS://[::1]:9/ws/device", true, false, "::1", "9", "[::1]:9", "/ws/device"},
      {"wss://acct.example", true, true, "acct.example", "443", "acct.example", "/"},
      {"wss://acct example/ws/device", false, false, "", "", "", ""},
      {"wss:/ws/device", false, false, "", "", "", ""},
      {"https://acct.example/ws/device", false, false, "", "", "", ""},
      {"wss://user:pw@acct.example/ws/device", false, false, "", "", "", ""},
      {"wss://acct.example:0/ws/device", false, false, "", "", "", ""},
      {"wss://acct.example:/ws/device", false, false, "", "", "", ""},
      {"wss://203.0.113.7.sslip.io/ws/device", true, true, "203.0.113.7.sslip.io", "443", "203.0.113.7.sslip.io",
       "/ws/device"},
      {"ws://acct.example/ws/device#frag", true, false, "acct.example", "80", "acct.example", "/ws/device"},
      {"ws://acct.example/ws device", false, false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto got = parse_websocket_url(c.url);
    ASSERT_EQ(got.has_value(), c.ok) << c.url;
    if (!got) {
      EXPECT_TRUE(got.error().message.starts_with("invalid WebSocket URL: ")) << got.error().message;
      continue;
    }
    EXPECT_EQ(got->tls, c.tls) << c.url;
    EXPECT_EQ(got->host, c.host) << c.url;
    EXPECT_EQ(got->port, c.port) << c.url;
    EXPECT_EQ(got->host_field, c.host_field) << c.url;
    EXPECT_EQ(got->target, c.target) << c.url;
  }
}

TEST(OwnedSignalingTest, HeaderValuesRefuseControlCharacters) {
  EXPECT_TRUE(is_header_value("Bearer abc.DEF-123_~+/="));
  EXPECT_TRUE(is_header_value("Bearer a\tb"));
  EXPECT_TRUE(is_header_value("Bearer 令牌"));
  for (const char* bad : {"Bearer a\r\nX-Evil: 1", "Bearer a\nb", "Bearer \x7f"}) EXPECT_FALSE(is_header_value(bad));
  EXPECT_FALSE(is_header_value(std::string("Bearer a\0b", 10)));
}

}  // namespace
}  // namespace zv::node
