#include "tools/devserver/server/rest_api.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

namespace zv::devserver {
namespace {

namespace bj = boost::json;

constexpr std::string_view kBase = "http://127.0.0.1:9";

class RecordingPresence : public PresenceView {
 public:
  bool is_online(const Uuid&) const override { return false; }
  void device_changed(const Uuid&, const messages::DeviceInfo& device) override { changed.push_back(device); }
  void device_removed(const Uuid&, const Uuid& device_id) override { removed.push_back(device_id); }
  std::vector<messages::DeviceInfo> changed;
  std::vector<Uuid> removed;
};

class RestApiTest : public ::testing::Test {
 protected:
  explicit RestApiTest(RestConfig config = {}) : store_(Store::open(":memory:").value()) {
    config.test_endpoints = true;
    api_.emplace(store_, presence_, faults_, config, [this] { return now_; });
  }

  HttpResponse call(std::string method, std::string target, std::string body = {}, std::string token = {},
                    std::string device = {}) {
    HttpRequest r{std::move(method), std::move(target), token.empty() ? "" : "Bearer " + token, std::move(device),
                  std::move(body)};
    return api_->handle(r, kBase);
  }
  HttpResponse post(std::string target, const bj::object& body) { return call("POST", target, bj::serialize(body)); }
  static bj::object json(const HttpResponse& r) { return bj::parse(r.body).as_object(); }

  // Registers through send-code (the code read back from the test endpoint) and returns the answer.
  HttpResponse register_account(const std::string& email, const std::string& password,
                                const std::string& device = {}) {
    EXPECT_EQ(post("/api/v1/auth/register/send-code", {{"email", email}}).status, 200u);
    const auto code = call("GET", "/test/registration-code?email=" + email);
    EXPECT_EQ(code.status, 200u);
    bj::object body{{"email", email}, {"password", password}, {"display_name", "D"},
                    {"verification_code", json(code)["code"]}};
    if (!device.empty()) body["device_id"] = device;
    return post("/api/v1/auth/register", body);
  }
  HttpResponse login(const std::string& email, const std::string& password, const std::string& device = {}) {
    bj::object body{{"email", email}, {"password", password}};
    body["device_id"] = device.empty() ? bj::value(nullptr) : bj::value(device);
    return post("/api/v1/auth/login", body);
  }

  std::int64_t now_ = 1'800'000'000;
  Store store_;
  RecordingPresence presence_;
  FaultHooks faults_;
  std::optional<RestApi> api_;
};

TEST_F(RestApiTest, RegistrationAndLoginAnswers) {
  const auto reg = register_account("Ann@Example.com", "password1");
  ASSERT_EQ(reg.status, 200u) << reg.body;
  const auto auth = messages::read_auth_response(reg.body);
  ASSERT_TRUE(auth) << auth.error().message;
  EXPECT_EQ(auth->email, "Ann@Example.com");
  EXPECT_EQ(auth->access_token.size(), 64u);
  EXPECT_GT(auth->token_expires_at_unix, now_);

  struct Case {
    const char* what;
    HttpResponse response;
    unsigned status;
  };
  const Case cases[] = {
      {"login, address in other case", login(" ann@example.COM ", "password1"), 200},
      {"wrong password", login("ann@example.com", "password2"), 401},
      {"unknown address", login("bob@example.com", "password1"), 401},
      {"registered again", register_account("ann@example.com", "password9"), 409},
      {"password too short", register_account("short@example.com", "1234567"), 400},
      {"bad code", post("/api/v1/auth/register", {{"email", "c@example.com"}, {"password", "password1"},
                                                    {"verification_code", "000000x"}}), 400},
      {"body not an object", call("POST", "/api/v1/auth/login", "[1]"), 400},
      {"wrong method", call("GET", "/api/v1/auth/login"), 405},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.status, c.status) << c.what << ": " << c.response.body;
    if (c.status != 200) {
      EXPECT_TRUE(json(c.response)["error"].is_string()) << c.what;
    }
  }
}

TEST_F(RestApiTest, RepeatedFailedLoginsAreThrottled) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);
  for (int i = 0; i < LoginThrottle::kMaxFailures; ++i) EXPECT_EQ(login("ann@example.com", "nope-nope").status, 401u);
  const auto limited = login("ann@example.com", "password1");
  ASSERT_EQ(limited.status, 429u);
  EXPECT_EQ(json(limited)["retry_after_secs"].as_int64(), LoginThrottle::kLockSecs);
  now_ += 20;
  EXPECT_EQ(json(login("ann@example.com", "password1"))["retry_after_secs"].as_int64(), LoginThrottle::kLockSecs - 20);
  now_ += LoginThrottle::kLockSecs;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);
}

TEST_F(RestApiTest, RegistrationCodesCoolDownAndExpire) {
  ASSERT_EQ(post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}}).status, 200u);
  now_ += 10;
  const auto again = post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}});
  ASSERT_EQ(again.status, 429u);
  EXPECT_EQ(json(again)["retry_after_secs"].as_int64(), RegistrationCodes::kCooldownSecs - 10);
  const std::string code(json(call("GET", "/test/registration-code?email=a@example.com"))["code"].as_string());
  now_ += RegistrationCodes::kValidSecs;
  const auto late = post("/api/v1/auth/register",
                         {{"email", "a@example.com"}, {"password", "password1"}, {"verification_code", code}});
  EXPECT_EQ(late.status, 400u);
  EXPECT_EQ(post("/api/v1/auth/register/send-code", {{"email", "nonsense"}}).status, 400u);
}

TEST_F(RestApiTest, SignInKeepsADeviceOfAnotherAccount) {
  const std::string device = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10";
  const auto first = messages::read_auth_response(register_account("a@example.com", "password1", device).body);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->device_id->to_string(), device);
  // The same account signing in again on that device keeps it; another account gets a device of its own.
  EXPECT_EQ(messages::read_auth_response(login("a@example.com", "password1", device).body)->device_id,
            first->device_id);
  const auto other = messages::read_auth_response(register_account("b@example.com", "password1", device).body);
  ASSERT_TRUE(other && other->device_id);
  EXPECT_NE(*other->device_id, *first->device_id);
  EXPECT_EQ(store_.device(*first->device_id).value()->user_id, first->user_id);
}

TEST_F(RestApiTest, WebSignInCompletesThroughPollAndCode) {
  const auto init = json(post("/api/v1/auth/apple/web/init", {{"device_id", "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10"}}));
  const std::string poll_token(init.at("poll_token").as_string());
  const std::string page(init.at("authorize_url").as_string());
  ASSERT_TRUE(page.starts_with(std::string(kBase) + "/auth/apple/authorize?flow="));
  const std::string target = page.substr(kBase.size());

  const auto pending = post("/api/v1/auth/apple/web/poll", {{"poll_token", poll_token}});
  EXPECT_TRUE(pending.hold);
  EXPECT_EQ(json(pending)["status"], "pending");
  const auto form = call("GET", target);
  EXPECT_EQ(form.status, 200u);
  EXPECT_NE(form.body.find("<form"), std::string::npos);

  const auto done = call("GET", target + "&decision=allow&email=web%40example.com&name=Web");
  ASSERT_EQ(done.status, 302u);
  ASSERT_TRUE(done.location.starts_with("zvremote://auth/apple?code=")) << done.location;
  const std::string code = done.location.substr(done.location.find('=') + 1);

  const auto polled = json(post("/api/v1/auth/apple/web/poll", {{"poll_token", poll_token}}));
  EXPECT_EQ(polled.at("status"), "completed");
  EXPECT_TRUE(messages::read_auth_response(bj::serialize(polled.at("auth"))));
  const auto exchanged = post("/api/v1/auth/apple/exchange", {{"code", code}});
  ASSERT_EQ(exchanged.status, 200u);
  EXPECT_EQ(messages::read_auth_response(exchanged.body)->email, "web@example.com");
  EXPECT_EQ(post("/api/v1/auth/apple/exchange", {{"code", code}}).status, 401u) << "codes are single use";
  EXPECT_EQ(call("GET", target + "&decision=allow&email=web%40example.com").location,
            "zvremote://auth/apple?error=expired");
}

TEST_F(RestApiTest, WebSignInCancelAndExpiry) {
  const auto start = [&] {
    const auto init = json(post("/api/v1/auth/apple/web/init", {}));
    return std::pair(std::string(init.at("poll_token").as_string()),
                     std::string(init.at("authorize_url").as_string()).substr(kBase.size()));
  };
  const auto [cancelled_token, cancelled_page] = start();
  EXPECT_EQ(call("GET", cancelled_page + "&decision=cancel").location,
            "zvremote://auth/apple?error=user_cancelled_authorize");
  const auto failed = json(post("/api/v1/auth/apple/web/poll", {{"poll_token", cancelled_token}}));
  EXPECT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("error_code"), "user_cancelled_authorize");

  const auto [late_token, late_page] = start();
  now_ += WebSignIn::kFlowSecs;
  EXPECT_EQ(json(post("/api/v1/auth/apple/web/poll", {{"poll_token", late_token}})).at("status"), "expired");
  EXPECT_EQ(call("GET", late_page + "&decision=allow&email=x%40example.com").location,
            "zvremote://auth/apple?error=expired");
  EXPECT_EQ(post("/api/v1/auth/apple/web/poll", {{"poll_token", "feed"}}).status, 404u);
}

TEST_F(RestApiTest, DevicesAreRenamedAndRemovedWithinTheAccount) {
  const std::string device = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10";
  const auto a = messages::read_auth_response(register_account("a@example.com", "password1", device).body).value();
  const auto b = messages::read_auth_response(register_account("b@example.com", "password1").body).value();

  const auto renamed = call("PATCH", "/api/v1/devices/" + device, R"({"device_name":"  Studio  "})", a.access_token);
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  const auto record = messages::json::decode<messages::DeviceInfo>(renamed.body);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->device_name, "Studio");
  ASSERT_EQ(presence_.changed.size(), 1u);

  EXPECT_EQ(call("PATCH", "/api/v1/devices/" + device, R"({"device_name":"x"})", b.access_token).status, 404u);
  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", b.access_token).status, 404u);
  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", "not-a-token").status, 401u);
  EXPECT_TRUE(presence_.removed.empty());

  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", a.access_token).status, 200u);
  EXPECT_EQ(presence_.removed, std::vector<Uuid>{Uuid::parse(device).value()});
  // The token recorded for the removed device no longer works.
  EXPECT_EQ(call("POST", "/api/v1/analytics/activity", "", a.access_token).status, 401u);
}

TEST_F(RestApiTest, LogoutEndsTheToken) {
  const auto a = messages::read_auth_response(register_account("a@example.com", "password1").body).value();
  EXPECT_EQ(call("POST", "/api/v1/auth/logout", "", a.access_token).status, 200u);
  EXPECT_EQ(call("POST", "/api/v1/auth/logout", "", a.access_token).status, 401u);
}

TEST_F(RestApiTest, AnalyticsAndVoiceSettings) {
  const auto a = messages::read_auth_response(register_account("a@example.com", "password1").body).value();
  EXPECT_EQ(call("POST", "/api/v1/analytics/session", R"({"route":"p2p_lan"})", a.access_token).status, 200u);
  EXPECT_EQ(call("POST", "/api/v1/analytics/activity", "", a.access_token).status, 200u);
  EXPECT_EQ(call("POST", "/api/v1/analytics/session", "not json", a.access_token).status, 400u);
  EXPECT_EQ(call("POST", "/api/v1/analytics/other", "{}", a.access_token).status, 404u);
  EXPECT_EQ(store_.analytics_event_count(a.user_id, "session").value(), 1);

  const auto put = call("PUT", "/api/v1/user/voice-settings",
                        R"({"api_key":"sk-secret","clear_key":false,"model":"m1"})", a.access_token);
  ASSERT_EQ(put.status, 200u) << put.body;
  EXPECT_EQ(put.body.find("sk-secret"), std::string::npos);
  const auto got = json(call("GET", "/api/v1/user/voice-settings", "", a.access_token));
  EXPECT_EQ(got.at("has_key"), true);
  EXPECT_EQ(got.at("model"), "m1");
  EXPECT_TRUE(got.at("endpoint").is_null());
  const auto cleared = json(call("PUT", "/api/v1/user/voice-settings", R"({"clear_key":true})", a.access_token));
  EXPECT_EQ(cleared.at("has_key"), false);
  EXPECT_EQ(call("PUT", "/api/v1/user/voice-settings", R"({"clear_key":"yes"})", a.access_token).status, 400u);
}

class RestApiReleaseTest : public RestApiTest {
 protected:
  static RestConfig with_release_dir() {
    RestConfig c;
    c.release_dir = dir().string();
    return c;
  }
  static std::filesystem::path dir() { return std::filesystem::temp_directory_path() / "zv_devserver_release_test"; }
  static void SetUpTestSuite() {
    std::filesystem::create_directories(dir());
    std::ofstream(dir() / "release.json") << R"({"product":"ZVRemote"})";
    std::ofstream(dir() / ".hidden") << "no";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir()); }
  RestApiReleaseTest() : RestApiTest(with_release_dir()) {}
};

TEST_F(RestApiReleaseTest, ServesOnlyPlainFilesOfTheReleaseDirectory) {
  const auto manifest = call("GET", "/downloads/release.json?t=1700000000");
  EXPECT_EQ(manifest.status, 200u);
  EXPECT_EQ(manifest.body, R"({"product":"ZVRemote"})");
  for (const char* target : {"/downloads/.hidden", "/downloads/../etc/passwd", "/downloads/%2e%2e%2fetc%2fpasswd",
                             "/downloads/a/release.json", "/downloads/missing.json", "/downloads/"}) {
    EXPECT_EQ(call("GET", target).status, 404u) << target;
  }
  EXPECT_EQ(call("GET", "/healthz").status, 200u);
}

TEST(RestApiTestEndpoints, AreOffUnlessEnabled) {
  Store store = Store::open(":memory:").value();
  RecordingPresence presence;
  FaultHooks faults;
  RestApi api(store, presence, faults, RestConfig{}, [] { return std::int64_t{0}; });
  // A live code, so that only the switch stands between the test endpoint and an answer.
  ASSERT_EQ(api.handle(HttpRequest{"POST", "/api/v1/auth/register/send-code", "", "", R"({"email":"a@example.com"})"},
                       kBase)
                .status,
            200u);
  const HttpRequest requests[] = {{"GET", "/test/registration-code?email=a@example.com", "", "", ""},
                                  {"POST", "/test/faults", "", "", R"({"silent":true})"}};
  for (const auto& r : requests) EXPECT_EQ(api.handle(r, kBase).status, 404u) << r.method << " " << r.target;
  EXPECT_FALSE(faults.silent);
}

}  // namespace
}  // namespace zv::devserver
