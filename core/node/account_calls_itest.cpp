// The account calls of the C interface against the development server on loopback, over http:// and https://
// (with a test CA made here).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <optional>

#include "core/node/c_handle.hpp"
#include "core/node/node_test_support.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::node {
namespace {

namespace bj = boost::json;
using devserver::testing::RunningServer;
using devserver::testing::TestPki;

// One C result text, parsed, and released as the contract says.
bj::object take_result(char* text) {
  EXPECT_NE(text, nullptr);
  if (!text) return {};
  bj::object parsed = bj::parse(text).as_object();
  zv_string_free(text);
  return parsed;
}

std::string error_of(const bj::object& result) {
  EXPECT_FALSE(result.at("ok").as_bool());
  return result.contains("error") ? std::string(result.at("error").as_string()) : std::string();
}

class AccountCallsItest : public ::testing::TestWithParam<bool> {
 protected:
  AccountCallsItest() : dir_(devserver::testing::scratch_dir(std::string("account_") + (GetParam() ? "tls" : "plain"))) {
    devserver::Options o;
    o.port = 0;
    o.db_path = (dir_ / "state.sqlite3").string();
    o.email_verification = false;
    NodeOptions node_options;
    node_options.default_stun_urls = {};  // no built-in STUN servers, should a session ever start here
    if (GetParam()) {
      pki_.emplace(dir_);
      EXPECT_TRUE(pki_->ok) << "openssl could not make the test certificates";
      o.tls_cert = pki_->cert.string();
      o.tls_key = pki_->key.string();
      node_options.tls_ca_file = pki_->ca.string();
    }
    server_.emplace(o);
    base_ = std::string(GetParam() ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port());
    handle_ = create_node_handle(recorder_.table(), std::move(node_options));
  }
  ~AccountCallsItest() override {
    zv_node_destroy(handle_);
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  bj::object login(const char* email, const char* password) {
    return take_result(zv_node_login(handle_, base_.c_str(), email, password));
  }
  bj::object register_account(const char* email, const char* password, const char* name) {
    return take_result(zv_node_register(handle_, base_.c_str(), email, password, name));
  }

  std::filesystem::path dir_;
  std::optional<TestPki> pki_;
  std::optional<RunningServer> server_;
  std::string base_;
  testing::Recorder recorder_;
  ZvNodeHandle handle_ = nullptr;
};

TEST_P(AccountCallsItest, RegisterAndSignInWithEveryAnswer) {
  const auto registered = register_account("ann@example.com", "password1", "安");
  ASSERT_TRUE(registered.at("ok").as_bool()) << bj::serialize(registered);
  const auto& data = registered.at("data").as_object();
  EXPECT_EQ(data.at("email").as_string(), "ann@example.com");
  EXPECT_EQ(data.at("display_name").as_string(), "安");
  EXPECT_FALSE(data.at("access_token").as_string().empty());

  EXPECT_EQ(error_of(register_account("ann@example.com", "password2", "Ann")), "email already registered");
  EXPECT_EQ(error_of(register_account("bob@example.com", "short", "Bob")), "password must be 8 to 128 characters");

  const auto signed_in = login("ann@example.com", "password1");
  ASSERT_TRUE(signed_in.at("ok").as_bool()) << bj::serialize(signed_in);
  EXPECT_EQ(signed_in.at("data").at("user_id"), data.at("user_id"));

  EXPECT_EQ(error_of(login("ann@example.com", "wrong-one")), "invalid email or password");
  std::string last;
  for (int i = 0; i < 6; ++i) last = error_of(login("ann@example.com", "wrong-one"));
  EXPECT_EQ(last, "too many failed logins, try again later");
}

TEST_P(AccountCallsItest, DeviceIsTheRegisteredOneOrFreshEachCall) {
  ASSERT_TRUE(register_account("ann@example.com", "password1", "Ann").at("ok").as_bool());
  const auto first = login("ann@example.com", "password1");
  const auto second = login("ann@example.com", "password1");
  ASSERT_TRUE(first.at("ok").as_bool() && second.at("ok").as_bool());
  EXPECT_NE(first.at("data").at("device_id"), second.at("data").at("device_id"));

  const char* own = "0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0001";
  zv_node_external_ws_connected(handle_, own, "Mine", 4, 2, "12", 1280, 720, 60);
  zv_node_external_ws_disconnected(handle_, "closed");
  for (int i = 0; i < 2; ++i) {
    const auto again = login("ann@example.com", "password1");
    ASSERT_TRUE(again.at("ok").as_bool());
    EXPECT_EQ(again.at("data").at("device_id").as_string(), own);
  }
}

TEST_P(AccountCallsItest, UnreachableServerNamesTheAddress) {
  const testing::RefusingPort refusing;
  const std::uint16_t port = refusing.port();
  const std::string server = std::string(GetParam() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
  const std::string text = error_of(take_result(zv_node_login(handle_, (" " + server + "//").c_str(), "a@b", "pw")));
  EXPECT_TRUE(text.starts_with("连接 " + server + "/api/v1/auth/login 失败: ")) << text;

  EXPECT_TRUE(error_of(take_result(zv_node_login(handle_, "", "a@b", "pw"))).starts_with("连接 /api/v1/auth/login 失败: "));
}

INSTANTIATE_TEST_SUITE_P(Transports, AccountCallsItest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

}  // namespace
}  // namespace zv::node
