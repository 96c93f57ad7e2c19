#include "tools/devserver/server/rest_api.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <future>

#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

namespace asio = boost::asio;
namespace bj = boost::json;

constexpr std::string_view kBase = "http://127.0.0.1:9";
constexpr const char* kOwner = "198.51.100.7";
constexpr const char* kStranger = "203.0.113.9";

class RecordingPresence : public PresenceView {
 public:
  bool is_online(const Uuid&) const override { return false; }
  void device_changed(const Uuid&, const messages::DeviceInfo& device) override { changed.push_back(device); }
  void device_removed(const Uuid&, const Uuid& device_id) override { removed.push_back(device_id); }
  void token_revoked(const std::string& digest) override { revoked.push_back(digest); }
  std::vector<messages::DeviceInfo> changed;
  std::vector<Uuid> removed;
  std::vector<std::string> revoked;
};

// Cheap stand-ins for the password hash that count the checks; a test may hold the checks at a gate.
struct FakeHash {
  std::atomic<int> verifies{0};
  std::shared_future<void> gate;
  PasswordHasher::Work work() {
    return {[](std::string_view password) { return "fake$" + std::string(password); },
            [this](std::string_view password, std::string_view stored) {
              ++verifies;
              if (gate.valid()) gate.wait();
              return stored == "fake$" + std::string(password);
            }};
  }
};

// A coroutine of the API spawned on `io`; done() once it has answered.
struct Pending {
  std::shared_ptr<std::optional<HttpResponse>> result = std::make_shared<std::optional<HttpResponse>>();
  bool done() const { return result->has_value(); }
};

class RestApiTest : public ::testing::Test {
 protected:
  explicit RestApiTest(RestConfig config = {}, std::size_t hash_jobs = 8)
      : store_(Store::open(":memory:").value()), hasher_(1, hash_jobs, hash_.work()) {
    config.test_endpoints = true;
    api_.emplace(store_, presence_, faults_, hasher_, config, [this] { return now_; });
  }
  ~RestApiTest() override {
    release_gate();
    hasher_.join();
  }

  HttpRequest request(std::string method, std::string target, std::string body = {}, std::string token = {},
                      std::string device = {}) {
    return HttpRequest{std::move(method), std::move(target), token.empty() ? "" : "Bearer " + token,
                       std::move(device), std::move(body), client_};
  }
  Pending spawn(HttpRequest r) {
    Pending p;
    asio::co_spawn(io_, api_->handle(std::move(r), std::string(kBase)),
                   [result = p.result](std::exception_ptr e, HttpResponse answer) {
                     if (e) std::rethrow_exception(e);
                     *result = std::move(answer);
                   });
    return p;
  }
  HttpResponse finish(const Pending& p) {
    while (!p.done()) {
      io_.restart();
      io_.run_one();
    }
    return **p.result;
  }
  HttpResponse call(std::string method, std::string target, std::string body = {}, std::string token = {},
                    std::string device = {}) {
    return finish(spawn(request(std::move(method), std::move(target), std::move(body), std::move(token),
                                std::move(device))));
  }
  HttpResponse post(std::string target, const bj::object& body) { return call("POST", target, bj::serialize(body)); }
  static bj::object json(const HttpResponse& r) { return bj::parse(r.body).as_object(); }

  std::string live_code(const std::string& email) {
    const auto code = call("GET", "/test/registration-code?email=" + email);
    EXPECT_EQ(code.status, 200u) << code.body;
    return code.status == 200 ? std::string(json(code)["code"].as_string()) : std::string();
  }
  // Registers through send-code (the code read back from the test endpoint) and returns the answer.
  HttpResponse register_account(const std::string& email, const std::string& password,
                                const std::string& device = {}) {
    EXPECT_EQ(post("/api/v1/auth/register/send-code", {{"email", email}}).status, 200u);
    bj::object body{{"email", email}, {"password", password}, {"display_name", "D"},
                    {"verification_code", live_code(email)}};
    if (!device.empty()) body["device_id"] = device;
    return post("/api/v1/auth/register", body);
  }
  HttpResponse login(const std::string& email, const std::string& password, const std::string& device = {}) {
    bj::object body{{"email", email}, {"password", password}};
    body["device_id"] = device.empty() ? bj::value(nullptr) : bj::value(device);
    return post("/api/v1/auth/login", body);
  }
  messages::AuthResponse registered(const std::string& email) {
    return messages::read_auth_response(register_account(email, "password1").body).value();
  }
  void hold_checks() {
    gate_.emplace();
    hash_.gate = gate_->get_future().share();
  }
  void release_gate() {
    if (gate_) gate_->set_value();
    gate_.reset();
  }

  std::int64_t now_ = 1'800'000'000;
  std::string client_ = kOwner;
  Store store_;
  RecordingPresence presence_;
  FaultHooks faults_;
  FakeHash hash_;
  std::optional<std::promise<void>> gate_;
  PasswordHasher hasher_;
  asio::io_context io_;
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

TEST_F(RestApiTest, FailedLoginsLockOnlyTheGuessingClient) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);
  const auto limits = SignInLimits{}.failed_logins;
  client_ = kStranger;
  for (int i = 0; i < limits.max_events; ++i) EXPECT_EQ(login("ann@example.com", "nope-nope").status, 401u);
  const auto limited = login("ann@example.com", "password1");
  ASSERT_EQ(limited.status, 429u);
  EXPECT_EQ(json(limited)["retry_after_secs"].as_int64(), limits.lock_secs);
  now_ += 20;
  EXPECT_EQ(json(login("ann@example.com", "password1"))["retry_after_secs"].as_int64(), limits.lock_secs - 20);

  // The owner, elsewhere, is not locked out by the stranger's guesses.
  client_ = kOwner;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);

  client_ = kStranger;
  now_ += limits.lock_secs;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);
}

TEST_F(RestApiTest, AClientGuessingManyAddressesIsStopped) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);
  const auto limits = SignInLimits{}.client_failures;
  client_ = kStranger;
  for (int i = 0; i < limits.max_events; ++i) {
    EXPECT_EQ(login("user" + std::to_string(i) + "@example.com", "guess-guess").status, 401u) << i;
  }
  const auto stopped = login("ann@example.com", "password1");
  EXPECT_EQ(stopped.status, 429u);
  EXPECT_EQ(json(stopped)["retry_after_secs"].as_int64(), limits.lock_secs);
  client_ = kOwner;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);
}

TEST_F(RestApiTest, SignInCallsOfAnyOutcomeAreRateLimitedPerClient) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);  // two calls
  const auto limits = SignInLimits{}.client_calls;
  for (int i = 2; i < limits.max_events; ++i) ASSERT_EQ(login("ann@example.com", "password1").status, 200u) << i;
  const auto limited = login("ann@example.com", "password1");
  EXPECT_EQ(limited.status, 429u);
  EXPECT_GT(json(limited)["retry_after_secs"].as_int64(), 0);
  client_ = kStranger;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);
  client_ = kOwner;
  now_ += limits.lock_secs;
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u);
}

TEST_F(RestApiTest, UnknownAddressesAreCheckedLikeKnownOnes) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);
  // An account made by the browser sign-in has no password at all.
  ASSERT_TRUE(store_.account_for_web_subject("web:web@example.com", "web@example.com", "W"));
  std::string first_body;
  for (const char* email : {"ann@example.com", "nobody@example.com", "web@example.com"}) {
    const int before = hash_.verifies;
    const auto r = login(email, "wrong-password");
    EXPECT_EQ(r.status, 401u) << email;
    EXPECT_EQ(hash_.verifies - before, 1) << email << ": one password check, whatever the address";
    if (first_body.empty()) first_body = r.body;
    EXPECT_EQ(r.body, first_body) << email;
  }
}

TEST_F(RestApiTest, HashingLeavesTheServingThreadFree) {
  ASSERT_EQ(register_account("ann@example.com", "password1").status, 200u);
  hold_checks();
  const Pending slow = spawn(request("POST", "/api/v1/auth/login", R"({"email":"ann@example.com","password":"password1"})"));
  // While the check waits at the gate on its worker, this thread still answers.
  EXPECT_EQ(call("GET", "/healthz").status, 200u);
  EXPECT_EQ(call("GET", "/api/v1/user/voice-settings").status, 401u);
  EXPECT_FALSE(slow.done());
  release_gate();
  EXPECT_EQ(finish(slow).status, 200u);
}

class RestApiBusyTest : public RestApiTest {
 protected:
  RestApiBusyTest() : RestApiTest(RestConfig{}, 1) {}
};

TEST_F(RestApiBusyTest, ABusyHasherRefusesWithoutUsingUpTheCode) {
  ASSERT_EQ(post("/api/v1/auth/register/send-code", {{"email", "bob@example.com"}}).status, 200u);
  const std::string code = live_code("bob@example.com");
  hold_checks();
  const Pending occupying = spawn(request("POST", "/api/v1/auth/login", R"({"email":"x@example.com","password":"p"})"));
  const auto busy = post("/api/v1/auth/register",
                         {{"email", "bob@example.com"}, {"password", "password1"}, {"verification_code", code}});
  EXPECT_EQ(busy.status, 503u) << busy.body;
  EXPECT_EQ(json(busy)["retry_after_secs"].as_int64(), 1);
  release_gate();
  EXPECT_EQ(finish(occupying).status, 401u);
  EXPECT_EQ(post("/api/v1/auth/register",
                 {{"email", "bob@example.com"}, {"password", "password1"}, {"verification_code", code}})
                .status,
            200u);
}

TEST_F(RestApiTest, RegistrationCodesCoolDownAndExpire) {
  ASSERT_EQ(post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}}).status, 200u);
  now_ += 10;
  const auto again = post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}});
  ASSERT_EQ(again.status, 429u);
  EXPECT_EQ(json(again)["retry_after_secs"].as_int64(), EmailCodes::kCooldownSecs - 10);
  const std::string code = live_code("a@example.com");
  now_ += EmailCodes::kValidSecs;
  const auto late = post("/api/v1/auth/register",
                         {{"email", "a@example.com"}, {"password", "password1"}, {"verification_code", code}});
  EXPECT_EQ(late.status, 400u);
  EXPECT_EQ(post("/api/v1/auth/register/send-code", {{"email", "nonsense"}}).status, 400u);
}

TEST_F(RestApiTest, ACodeIsDeadAfterTooManyWrongGuesses) {
  ASSERT_EQ(post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}}).status, 200u);
  const std::string code = live_code("a@example.com");
  const auto attempt = [&](const std::string& guess) {
    return post("/api/v1/auth/register",
                {{"email", "a@example.com"}, {"password", "password1"}, {"verification_code", guess}});
  };
  const std::string wrong = code == "000000" ? "000001" : "000000";
  for (int i = 0; i < EmailCodes::kMaxWrongTries; ++i) EXPECT_EQ(attempt(wrong).status, 400u);
  EXPECT_EQ(attempt(code).status, 400u) << "the right code no longer works";
  // Nor can a fresh code be had before the cooldown of the first one is over.
  EXPECT_EQ(post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}}).status, 429u);
  now_ += EmailCodes::kCooldownSecs;
  ASSERT_EQ(post("/api/v1/auth/register/send-code", {{"email", "a@example.com"}}).status, 200u);
  EXPECT_EQ(attempt(live_code("a@example.com")).status, 200u);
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

// A browser sign-in flow: the poll token and the page's address without the base.
struct WebFlow {
  std::string poll_token;
  std::string page;
};

class RestApiWebTest : public RestApiTest {
 protected:
  WebFlow start(const bj::object& body = {}) {
    const auto init = json(post("/api/v1/auth/apple/web/init", body));
    return {std::string(init.at("poll_token").as_string()),
            std::string(init.at("authorize_url").as_string()).substr(kBase.size())};
  }
  bj::object poll(const WebFlow& f) { return json(post("/api/v1/auth/apple/web/poll", {{"poll_token", f.poll_token}})); }
  HttpResponse page(const WebFlow& f, const std::string& query) { return call("GET", f.page + query); }
  // Asks the page for a code for `email` and returns it as the test endpoint shows it.
  std::string send_code(const WebFlow& f, const std::string& email) {
    const auto asked = page(f, "&decision=send_code&email=" + email);
    EXPECT_EQ(asked.status, 200u) << asked.body;
    EXPECT_NE(asked.body.find("name=\"code\""), std::string::npos);
    return live_code(email);
  }
};

TEST_F(RestApiWebTest, CompletesThroughPollAndCode) {
  const WebFlow flow = start({{"device_id", "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10"}});
  ASSERT_TRUE(flow.page.starts_with("/auth/apple/authorize?flow="));
  const auto pending = post("/api/v1/auth/apple/web/poll", {{"poll_token", flow.poll_token}});
  EXPECT_TRUE(pending.hold);
  EXPECT_EQ(json(pending)["status"], "pending");
  const auto form = page(flow, "");
  EXPECT_EQ(form.status, 200u);
  EXPECT_NE(form.body.find("<form"), std::string::npos);

  const std::string code = send_code(flow, "web%40example.com");
  const auto done = page(flow, "&decision=allow&email=web%40example.com&name=Web&code=" + code);
  ASSERT_EQ(done.status, 302u) << done.body;
  ASSERT_TRUE(done.location.starts_with("zvremote://auth/apple?code=")) << done.location;
  const std::string handover = done.location.substr(done.location.find('=') + 1);

  const auto polled = poll(flow);
  EXPECT_EQ(polled.at("status"), "completed");
  EXPECT_TRUE(messages::read_auth_response(bj::serialize(polled.at("auth"))));
  const auto exchanged = post("/api/v1/auth/apple/exchange", {{"code", handover}});
  ASSERT_EQ(exchanged.status, 200u);
  EXPECT_EQ(messages::read_auth_response(exchanged.body)->email, "web@example.com");
  EXPECT_EQ(post("/api/v1/auth/apple/exchange", {{"code", handover}}).status, 401u) << "codes are single use";
  EXPECT_EQ(page(flow, "&decision=allow&email=web%40example.com&code=" + code).location,
            "zvremote://auth/apple?error=expired");
}

TEST_F(RestApiWebTest, TheCallbackCarriesTheAppsStateBack) {
  const WebFlow flow = start({{"state", "Ab-3_x"}});
  const std::string code = send_code(flow, "st%40example.com");
  const auto done = page(flow, "&decision=allow&email=st%40example.com&code=" + code);
  ASSERT_TRUE(done.location.starts_with("zvremote://auth/apple?code=")) << done.location;
  EXPECT_TRUE(done.location.ends_with("&state=Ab-3_x")) << done.location;
  EXPECT_EQ(page(start({{"state", "s1"}}), "&decision=cancel").location,
            "zvremote://auth/apple?error=user_cancelled_authorize&state=s1");
  for (const char* bad : {"a b", "x&code=1", "é"}) {
    EXPECT_EQ(post("/api/v1/auth/apple/web/init", {{"state", bad}}).status, 400u) << bad;
  }
  EXPECT_EQ(post("/api/v1/auth/apple/web/init", {{"state", std::string(129, 'a')}}).status, 400u);
}

TEST_F(RestApiWebTest, CannotTakeOverAPasswordAccountWithoutItsMail) {
  const auto victim = registered("victim@example.com");
  // The attacker's own address has a live code, which proves nothing about the victim's.
  const WebFlow own = start();
  const std::string attacker_code = send_code(own, "mallory%40example.com");
  const WebFlow flow = start();
  ASSERT_EQ(page(flow, "&decision=send_code&email=victim%40example.com").status, 200u);
  const std::string victim_code = live_code("victim@example.com");
  const std::string wrong = victim_code == "000000" ? "000001" : "000000";
  struct Case {
    const char* what;
    std::string query;
  };
  const Case cases[] = {
      {"allow without a code", "&decision=allow&email=victim%40example.com"},
      {"another address's code", "&decision=allow&email=victim%40example.com&code=" + attacker_code},
      {"a guess", "&decision=allow&email=victim%40example.com&code=" + wrong},
      {"the other case of the address", "&decision=allow&email=VICTIM%40example.com&code=" + wrong},
  };
  for (const auto& c : cases) {
    const auto r = page(flow, c.query);
    EXPECT_EQ(r.status, 401u) << c.what;
    EXPECT_TRUE(r.location.empty()) << c.what << ": " << r.location;
    EXPECT_EQ(poll(flow).at("status"), "pending") << c.what;
  }
  // One more guess uses up the code: even the right one is dead now.
  EXPECT_EQ(page(flow, "&decision=allow&email=victim%40example.com&code=" + wrong).status, 401u);
  EXPECT_EQ(page(flow, "&decision=allow&email=victim%40example.com&code=" + victim_code).status, 401u);
  EXPECT_EQ(poll(flow).at("status"), "pending");
  EXPECT_EQ(store_.devices_of(victim.user_id).value().size(), 0u);
}

TEST_F(RestApiWebTest, ProofOfTheMailLinksTheExistingAccount) {
  const auto owner = registered("ann@example.com");
  const WebFlow flow = start();
  const std::string code = send_code(flow, "ann%40example.com");
  const auto done = page(flow, "&decision=allow&email=ann%40example.com&code=" + code);
  ASSERT_EQ(done.status, 302u) << done.body;
  const auto auth = messages::read_auth_response(bj::serialize(poll(flow).at("auth")));
  ASSERT_TRUE(auth);
  EXPECT_EQ(auth->user_id, owner.user_id);
  EXPECT_EQ(login("ann@example.com", "password1").status, 200u) << "the password still works";
}

TEST_F(RestApiWebTest, CancelAndExpiry) {
  const WebFlow cancelled = start();
  EXPECT_EQ(page(cancelled, "&decision=cancel").location, "zvremote://auth/apple?error=user_cancelled_authorize");
  const auto failed = poll(cancelled);
  EXPECT_EQ(failed.at("status"), "failed");
  EXPECT_EQ(failed.at("error_code"), "user_cancelled_authorize");

  const WebFlow late = start();
  const std::string code = send_code(late, "x%40example.com");
  now_ += WebSignIn::kFlowSecs;
  EXPECT_EQ(poll(late).at("status"), "expired");
  EXPECT_EQ(page(late, "&decision=allow&email=x%40example.com&code=" + code).location,
            "zvremote://auth/apple?error=expired");
  EXPECT_EQ(post("/api/v1/auth/apple/web/poll", {{"poll_token", "feed"}}).status, 404u);
}

TEST_F(RestApiTest, DevicesAreRenamedAndRemovedWithinTheAccount) {
  const std::string device = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10";
  const auto a = messages::read_auth_response(register_account("a@example.com", "password1", device).body).value();
  const auto b = registered("b@example.com");

  const auto renamed = call("PATCH", "/api/v1/devices/" + device, R"({"device_name":"  Studio  "})", a.access_token);
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  const auto record = messages::json::decode<messages::DeviceInfo>(renamed.body);
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ(record->device_name, "Studio");
  ASSERT_EQ(presence_.changed.size(), 1u);
  EXPECT_EQ(call("PATCH", "/api/v1/devices/" + device, R"({"device_name":"St\u0000udio"})", a.access_token).status,
            400u);
  EXPECT_EQ(store_.device(Uuid::parse(device).value()).value()->info.device_name, "Studio");

  EXPECT_EQ(call("PATCH", "/api/v1/devices/" + device, R"({"device_name":"x"})", b.access_token).status, 404u);
  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", b.access_token).status, 404u);
  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", "not-a-token").status, 401u);
  EXPECT_TRUE(presence_.removed.empty());

  EXPECT_EQ(call("DELETE", "/api/v1/devices/" + device, "", a.access_token).status, 200u);
  EXPECT_EQ(presence_.removed, std::vector<Uuid>{Uuid::parse(device).value()});
  // The token recorded for the removed device no longer works.
  EXPECT_EQ(call("POST", "/api/v1/analytics/activity", "", a.access_token).status, 401u);
}

TEST_F(RestApiTest, LogoutEndsTheTokenAndItsSockets) {
  const auto a = registered("a@example.com");
  EXPECT_EQ(call("POST", "/api/v1/auth/logout", "", a.access_token).status, 200u);
  EXPECT_EQ(presence_.revoked, std::vector<std::string>{token_digest(a.access_token)});
  EXPECT_EQ(call("POST", "/api/v1/auth/logout", "", a.access_token).status, 401u);
}

TEST_F(RestApiTest, AnalyticsAndVoiceSettings) {
  const auto a = registered("a@example.com");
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
  const std::string model(129, 'm');
  const auto tooLong = call("PUT", "/api/v1/user/voice-settings", R"({"clear_key":false,"model":")" + model + "\"}",
                            a.access_token);
  EXPECT_EQ(tooLong.status, 400u);
  EXPECT_NE(tooLong.body.find("model is too long"), std::string::npos) << "an error record the client shows";
  EXPECT_EQ(call("PUT", "/api/v1/user/voice-settings",
                 R"({"clear_key":false,"endpoint":")" + std::string(2049, 'e') + "\"}", a.access_token)
                .status,
            400u);
}

TEST_F(RestApiTest, AnalyticsOnlyForTheCallersOwnDevice) {
  const std::string mine = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b10";
  const std::string other_mine = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b11";
  const std::string theirs = "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b12";
  const auto bound = messages::read_auth_response(register_account("a@example.com", "password1", mine).body).value();
  ASSERT_EQ(login("a@example.com", "password1", other_mine).status, 200u);
  const auto unbound = messages::read_auth_response(login("a@example.com", "password1").body).value();
  ASSERT_EQ(register_account("b@example.com", "password1", theirs).status, 200u);
  struct Case {
    const char* what;
    std::string token, header;
    unsigned status;
  };
  const Case cases[] = {
      {"bound token, no header", bound.access_token, "", 200},
      {"bound token, its own device", bound.access_token, mine, 200},
      {"bound token, another device of the account", bound.access_token, other_mine, 403},
      {"bound token, another account's device", bound.access_token, theirs, 403},
      {"unbound token, a device of the account", unbound.access_token, other_mine, 200},
      {"unbound token, another account's device", unbound.access_token, theirs, 403},
      {"unbound token, an unknown device", unbound.access_token, "6f1c1a52-0b7e-4c53-9d7e-2a0f1d6c9b13", 403},
      {"not a UUID", bound.access_token, "me", 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("POST", "/api/v1/analytics/activity", "", c.token, c.header).status, c.status) << c.what;
  }
  EXPECT_EQ(store_.analytics_event_count(bound.user_id, "activity").value(), 3);
}

class RestApiReleaseTest : public RestApiTest {
 protected:
  static RestConfig with_release_dir() {
    RestConfig c;
    c.release_dir = (root() / "release").string();
    return c;
  }
  static std::filesystem::path root() {
    return std::filesystem::temp_directory_path() / ("zv_devserver_release_test_" + std::to_string(::getpid()));
  }
  static void SetUpTestSuite() {
    const auto dir = root() / "release";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "release.json") << R"({"product":"ZVRemote"})";
    std::ofstream(dir / ".hidden") << "no";
    std::ofstream(root() / "secret.txt") << "outside";
    std::filesystem::create_symlink(root() / "secret.txt", dir / "outside.txt");
    std::filesystem::create_symlink(dir / "release.json", dir / "alias.json");
    std::filesystem::create_directories(dir / "sub.d");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root()); }
  RestApiReleaseTest() : RestApiTest(with_release_dir()) {}
};

TEST_F(RestApiReleaseTest, ServesOnlyPlainFilesOfTheReleaseDirectory) {
  const auto manifest = call("GET", "/downloads/release.json?t=1700000000");
  EXPECT_EQ(manifest.status, 200u);
  EXPECT_EQ(manifest.body, R"({"product":"ZVRemote"})");
  for (const char* target : {"/downloads/.hidden", "/downloads/../etc/passwd", "/downloads/%2e%2e%2fetc%2fpasswd",
                             "/downloads/a/release.json", "/downloads/missing.json", "/downloads/",
                             "/downloads/outside.txt", "/downloads/alias.json", "/downloads/sub.d"}) {
    const auto r = call("GET", target);
    EXPECT_EQ(r.status, 404u) << target;
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << target;
  }
  EXPECT_EQ(call("GET", "/healthz").status, 200u);
}

TEST(RestApiTestEndpoints, AreOffUnlessEnabled) {
  Store store = Store::open(":memory:").value();
  RecordingPresence presence;
  FaultHooks faults;
  PasswordHasher hasher(1, 1);
  asio::io_context io;
  RestApi api(store, presence, faults, hasher, RestConfig{}, [] { return std::int64_t{0}; });
  const auto answer = [&](HttpRequest r) {
    auto f = asio::co_spawn(io, api.handle(std::move(r), std::string(kBase)), asio::use_future);
    io.restart();
    io.run();
    return f.get();
  };
  // A live code, so that only the switch stands between the test endpoint and an answer.
  ASSERT_EQ(answer({"POST", "/api/v1/auth/register/send-code", "", "", R"({"email":"a@example.com"})", ""}).status,
            200u);
  const HttpRequest requests[] = {{"GET", "/test/registration-code?email=a@example.com", "", "", "", ""},
                                  {"POST", "/test/faults", "", "", R"({"silent":true})", ""}};
  for (const auto& r : requests) EXPECT_EQ(answer(r).status, 404u) << r.method << " " << r.target;
  EXPECT_FALSE(faults.silent);
}

}  // namespace
}  // namespace zv::devserver
