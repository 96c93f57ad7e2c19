#include "core/node/account_calls.hpp"

#include <gtest/gtest.h>

#include "core/node/include/zvcore.h"
#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"

namespace zv::node {
namespace {

TEST(AccountCallsTest, RequestAddressTrimsTheServerAndItsTrailingSlashes) {
  struct Case {
    const char* server;
    const char* address;
  } cases[] = {
      {"https://acct.example", "https://acct.example/api/v1/auth/login"},
      {" \t https://acct.example///\n", "https://acct.example/api/v1/auth/login"},
      {"\u3000http://10.0.0.1:8080/base/", "http://10.0.0.1:8080/base/api/v1/auth/login"},
      {"acct.example", "acct.example/api/v1/auth/login"},
      {"", "/api/v1/auth/login"},
  };
  for (const auto& c : cases) EXPECT_EQ(auth_request_address(c.server, kLoginPath), c.address) << c.server;
}

TEST(AccountCallsTest, WildcardDnsNamesGiveTheirAddress) {
  struct Case {
    const char* host;
    std::optional<std::string> address;
  } cases[] = {
      {"203-0-113-7.nip.io", "203.0.113.7"},
      {"203.0.113.7.nip.io", "203.0.113.7"},
      {" 203-0-113-7.SSLIP.IO ", "203.0.113.7"},
      {"10.0.0.255.sslip.io", "10.0.0.255"},
      {"app.203-0-113-7.nip.io", std::nullopt},
      {"203-0-113.nip.io", std::nullopt},
      {"203-0-113-256.nip.io", std::nullopt},
      {"203-0-113-07.nip.io", std::nullopt},
      {"203-0-113-7-.nip.io", std::nullopt},
      {"+203-0-113-7.nip.io", std::nullopt},
      {"nip.io", std::nullopt},
      {".nip.io", std::nullopt},
      {"203-0-113-7.nip.io.example", std::nullopt},
      {"203-0-113-7.example", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_wildcard_dns_ipv4(c.host), c.address) << c.host;
}

TEST(AccountCallsTest, SecondAttemptOnlyForHttpsWildcardNames) {
  struct Case {
    const char* url;
    std::optional<FixedResolution> target;
  } cases[] = {
      {"https://203-0-113-7.nip.io/api/v1/auth/login", FixedResolution{"203-0-113-7.nip.io", 443, "203.0.113.7"}},
      {"HTTPS://203.0.113.7.sslip.io:8443/api", FixedResolution{"203.0.113.7.sslip.io", 8443, "203.0.113.7"}},
      {"http://203-0-113-7.nip.io/api/v1/auth/login", std::nullopt},
      {"https://app.203-0-113-7.nip.io/api", std::nullopt},
      {"https://acct.example/api", std::nullopt},
      {"https://203.0.113.7/api", std::nullopt},
      {"203-0-113-7.nip.io/api", std::nullopt},
      {"/api/v1/auth/login", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = wildcard_dns_retry(c.url);
    ASSERT_EQ(got.has_value(), c.target.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->host, c.target->host) << c.url;
    EXPECT_EQ(got->port, c.target->port) << c.url;
    EXPECT_EQ(got->address, c.target->address) << c.url;
  }
}

constexpr const char* kAuthBody =
    R"({"access_token":"tok","token_expires_at_unix":1700000000,"user_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0002",)"
    R"("email":"a@example.com","display_name":"安","device_id":"0B6B2A48-2F5D-4A7E-9D55-0F5E1C1F0003"})";

TEST(AccountCallsTest, AnswersBecomeResultTexts) {
  const std::string long_body(400, 'x');
  struct Case {
    long status;
    std::string body;
    std::string result;
  } cases[] = {
      {200, kAuthBody,
       R"({"data":{"access_token":"tok","device_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0003","display_name":"安",)"
       R"("email":"a@example.com","token_expires_at_unix":1700000000,"user_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0002"},)"
       R"("ok":true})"},
      {201,
       R"({"access_token":"t","token_expires_at_unix":1,"user_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0002",)"
       R"("email":"e","display_name":"d","extra":[1]})",
       R"({"data":{"access_token":"t","display_name":"d","email":"e","token_expires_at_unix":1,)"
       R"("user_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0002"},"ok":true})"},
      {200,
       R"({"access_token":"t","token_expires_at_unix":null,"user_id":"0b6b2a48-2f5d-4a7e-9d55-0f5e1c1f0002",)"
       R"("email":"e","display_name":"d"})",
       R"({"error":"error decoding response body: invalid type: null, expected i64 at line 1 column 48","ok":false})"},
      {401, R"({"error":"invalid email or password"})", R"({"error":"invalid email or password","ok":false})"},
      {429, R"({"error":"too many failed logins, try again later","retry_after_secs":60})",
       R"({"error":"too many failed logins, try again later","ok":false})"},
      {401, "", R"({"error":"登录失败 (HTTP 401): ","ok":false})"},
      {401, "<html>nope</html>", R"({"error":"登录失败 (HTTP 401): <html>nope</html>","ok":false})"},
      {500, R"({"error":42})", R"({"error":"登录失败 (HTTP 500): {\"error\":42}","ok":false})"},
      {500, R"({"error":{"code":1}})", R"({"error":"登录失败 (HTTP 500): {\"error\":{\"code\":1}}","ok":false})"},
      {502, R"({"error":null})", R"({"error":"登录失败 (HTTP 502): {\"error\":null}","ok":false})"},
      // What the server says is shown without control characters and cut short.
      {500, "bad\x1b[31m\r\nthing\xff", R"({"error":"登录失败 (HTTP 500): bad[31mthing�","ok":false})"},
      {403, R"({"error":"no\u0007 entry"})", R"({"error":"no entry","ok":false})"},
      {500, long_body, R"({"error":"登录失败 (HTTP 500): )" + std::string(kShownServerTextChars, 'x') + R"(","ok":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(auth_result_json(read_auth_response(HttpResponse{c.status, c.body}, kLoginFailed)), c.result)
        << c.status << " " << c.body;
  }
}

TEST(AccountCallsTest, NullHandleAndNullTextFree) {
  for (char* text : {zv_node_login(nullptr, "http://127.0.0.1:1", "a@b", "pw"),
                     zv_node_register(nullptr, "http://127.0.0.1:1", "a@b", "pw", "name")}) {
    EXPECT_STREQ(text, R"({"error":"null handle","ok":false})");
    zv_string_free(text);
  }
  zv_string_free(nullptr);
}

class AccountCallsOnTheNodeTest : public testing::NodeFixture {};

// The calls wait for the network on the calling thread: one of the node's own workers is refused at once.
TEST_F(AccountCallsOnTheNodeTest, BlockingCallsAreRefusedOnACoreWorkerThread) {
  std::mutex mutex;
  std::vector<std::string> results;
  auto calls = [](ZvNodeHandle handle, std::mutex& mutex, std::vector<std::string>& out) -> boost::asio::awaitable<void> {
    for (char* text : {zv_node_login(handle, "http://127.0.0.1:1", "a@b", "pw"),
                       zv_node_register(handle, "http://127.0.0.1:1", "a@b", "pw", "name")}) {
      std::lock_guard lock(mutex);
      out.emplace_back(text);
      zv_string_free(text);
    }
    co_return;
  };
  state().spawn(calls(handle_, mutex, results), "account calls");
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return results.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(results[0], R"({"error":"login_account refused on a core worker thread","ok":false})");
  EXPECT_EQ(results[1], R"({"error":"register_account refused on a core worker thread","ok":false})");
}

}  // namespace
}  // namespace zv::node
