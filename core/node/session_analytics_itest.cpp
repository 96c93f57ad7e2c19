// A real session between two nodes signed in to the development server on loopback: the client's analytics
// record, posted to the server as the application posts it (an event of kind "session"), is stored as sent and
// holds what the session measured, field by field.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <optional>

#include "core/node/c_handle.hpp"
#include "core/node/node_test_support.hpp"
#include "tools/devserver/server/store.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::node {
namespace {

namespace bj = boost::json;
namespace http = boost::beast::http;

struct AnalyticsDevice {
  testing::Recorder recorder;
  ZvNodeHandle handle = nullptr;
  std::string token;
  std::string device_id;
  ~AnalyticsDevice() {
    if (handle) zv_node_destroy(handle);
  }
  // The first slot-0 line that begins with prefix, once one came.
  std::optional<std::string> wait_line(const std::string& prefix) const {
    std::optional<std::string> found;
    recorder.wait_until([&](const std::vector<testing::SlotCall>& calls) {
      for (const auto& call : calls) {
        if (call.slot == 0 && call.args.rfind(prefix, 0) == 0) {
          found = call.args.substr(prefix.size());
          return true;
        }
      }
      return false;
    });
    return found;
  }
};

class SessionAnalyticsItest : public ::testing::Test {
 protected:
  SessionAnalyticsItest() : dir_(devserver::testing::scratch_dir("session_analytics")) {
    options_.host = "127.0.0.1";
    options_.port = 0;
    options_.db_path = (dir_ / "state.sqlite3").string();
    options_.email_verification = false;
    server_.emplace(options_);
    port_ = server_->port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  ~SessionAnalyticsItest() override {
    host_.reset();
    client_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A node with real sessions on loopback, signed in (the first registers the account) and connected.
  std::unique_ptr<AnalyticsDevice> sign_in(const char* name, bool first) {
    auto d = std::make_unique<AnalyticsDevice>();
    NodeOptions options;
    options.media_filters = rtc_session::NetworkFilters::loopback_for_tests();
    options.default_stun_urls = {};  // no built-in STUN servers: the test's server names none
    d->handle = create_node_handle(d->recorder.table(), std::move(options));
    char* text = first ? zv_node_register(d->handle, base_.c_str(), "ann@example.com", "password1", "Ann")
                       : zv_node_login(d->handle, base_.c_str(), "ann@example.com", "password1");
    const bj::object result = bj::parse(text).as_object();
    zv_string_free(text);
    EXPECT_TRUE(result.at("ok").as_bool()) << bj::serialize(result);
    d->token = result.at("data").at("access_token").as_string();
    d->device_id = result.at("data").at("device_id").as_string();
    EXPECT_EQ(zv_node_connect_signaling(d->handle, base_.c_str(), d->token.c_str(), d->device_id.c_str(), name, 4,
                                        2, "Debian 12", 1920, 1080, 60),
              1);
    EXPECT_TRUE(d->wait_line("1|connected"));
    return d;
  }

  // POST /api/v1/analytics/<kind> with the device's token, as the application does; the HTTP status.
  unsigned post_analytics(const AnalyticsDevice& d, const std::string& kind, const std::string& body) {
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    boost::system::error_code ec;
    stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port_), ec);
    if (ec) return 0;
    http::request<http::string_body> request{http::verb::post, "/api/v1/analytics/" + kind, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + d.token);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(stream, request, ec);
    if (ec) return 0;
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(stream, buffer, response, ec);
    return ec ? 0 : response.result_int();
  }

  std::filesystem::path dir_;
  devserver::Options options_;
  std::optional<devserver::testing::RunningServer> server_;
  std::uint16_t port_ = 0;
  std::string base_;
  std::unique_ptr<AnalyticsDevice> host_;
  std::unique_ptr<AnalyticsDevice> client_;
};

TEST_F(SessionAnalyticsItest, TheRecordOfARealSessionIsStoredAsSentFieldByField) {
  host_ = sign_in("书房的电脑", true);
  client_ = sign_in("笔记本", false);
  zv_node_set_host_enabled(host_->handle, 1);
  ASSERT_EQ(zv_node_dial_host(client_->handle, host_->device_id.c_str(), 60, 1, 1), 1);
  ASSERT_TRUE(client_->recorder.wait_for_count(17, 1));
  const std::string session_id = client_->recorder.of_slot(17)[0].substr(0, 36);

  // The record made at the connect.
  const auto record = client_->wait_line("1|rtc_analytics:");
  ASSERT_TRUE(record);
  ASSERT_EQ(post_analytics(*client_, "session", *record), 200u);

  auto store = devserver::Store::open(options_.db_path);
  ASSERT_TRUE(store);
  const auto bodies = store->analytics_bodies(*Uuid::parse(client_->device_id), "session");
  ASSERT_TRUE(bodies);
  ASSERT_EQ(*bodies, std::vector<std::string>{*record}) << "stored byte for byte";

  const bj::object stored = bj::parse(bodies->front()).as_object();
  std::vector<std::string> keys;
  for (const auto& field : stored) keys.emplace_back(field.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"connection_detail", "connection_type", "elapsed_ms", "ice_summary",
                                            "rtt_ms", "session_id", "setup_ms", "video_kbps", "video_rx_bytes"}));
  EXPECT_EQ(stored.at("session_id").as_string(), session_id);
  // Host candidates on loopback: a direct road between two devices of one machine's network.
  ASSERT_TRUE(stored.at("connection_type").is_string());
  EXPECT_EQ(std::string_view(stored.at("connection_type").as_string()).substr(0, 4), "p2p_") << stored.at("connection_type");
  ASSERT_TRUE(stored.at("connection_detail").is_string());
  EXPECT_FALSE(stored.at("connection_detail").as_string().empty());
  ASSERT_TRUE(stored.at("ice_summary").is_string());
  EXPECT_EQ(std::string_view(stored.at("ice_summary").as_string()).substr(0, 3), "h4=");
  EXPECT_TRUE(stored.at("elapsed_ms").is_uint64() || stored.at("elapsed_ms").is_int64());
  ASSERT_TRUE(stored.at("setup_ms").is_number()) << "the set-up took time";
  EXPECT_GT(stored.at("setup_ms").to_number<double>(), 0);
  EXPECT_LE(stored.at("setup_ms").to_number<double>(), 600000);
  // At the connect no video has come (and under a second has passed); a round trip may have been measured.
  EXPECT_TRUE(stored.at("rtt_ms").is_null() || stored.at("rtt_ms").is_double()) << stored.at("rtt_ms");
  EXPECT_TRUE(stored.at("video_kbps").is_null());
  EXPECT_EQ(stored.at("video_rx_bytes").to_number<std::uint64_t>(), 0u);

  zv_node_disconnect_client(client_->handle);
  EXPECT_TRUE(host_->recorder.wait_for_count(7, 1));
  EXPECT_TRUE(testing::eventually([&] { return !node_of(host_->handle).state()->host_session.get(); }));
}

}  // namespace
}  // namespace zv::node
