// The server against clients that try to use it up, over loopback: oversized requests, a flood of
// logins, a peer that stops reading, connections held idle, and a server process of its own that runs out
// of descriptors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/devserver/server/itest_support.hpp"

namespace zv::devserver {
namespace {

using namespace testing;

constexpr const char* kLimitsDevA1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kLimitsDevA2 = "22222222-2222-4222-8222-222222222222";

// Polls `done` until it holds or `limit` is over; true when it held.
template <class F>
bool eventually(F done, std::chrono::seconds limit = 45s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class LimitsTest : public ::testing::TestWithParam<bool>, public ServerFixture {
 protected:
  LimitsTest() : ServerFixture("limits", GetParam()) {}
};

TEST_P(LimitsTest, OversizedRequestsAreAnsweredNotReset) {
  auto big_body = client_->request(http::verb::post, "/api/v1/auth/login", std::string((1 << 20) + 1, ' '));
  const auto body = client_->send(std::move(big_body));
  EXPECT_EQ(body.status, 413u);
  EXPECT_EQ(body.json()["error"], "request body too large");

  auto big_header = client_->request(http::verb::get, "/healthz");
  big_header.set("X-Filler", std::string(16 << 10, 'a'));
  const auto header = client_->send(std::move(big_header));
  EXPECT_EQ(header.status, 431u);
  EXPECT_EQ(header.json()["error"], "request header fields too large");
  EXPECT_EQ(client_->http(http::verb::get, "/healthz").status, 200u);
}

TEST_P(LimitsTest, ALoginFloodLeavesOtherRequestsAnswered) {
  ASSERT_EQ(register_account("ann@example.com", "password1", kLimitsDevA1).status, 200u);
  std::atomic<bool> stop{false};
  std::atomic<int> signed_in{0}, unexpected{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t) {
    flood.emplace_back([&] {
      Client c(server_->port(), pki_ ? &*pki_ : nullptr);
      while (!stop) {
        const auto r = c.post("/api/v1/auth/login", {{"email", "ann@example.com"}, {"password", "password1"}});
        if (r.status == 200) ++signed_in;
        // Beyond the limits a login is refused with a time to wait, never dropped.
        if (r.status != 200 && r.status != 429 && r.status != 503) ++unexpected;
      }
    });
  }
  ASSERT_TRUE(eventually([&] { return signed_in >= 4; }));
  // Every health check is answered while the logins go on; the bound only guards against a hang.
  for (int i = 0; i < 10; ++i) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(client_->http(http::verb::get, "/healthz").status, 200u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "health check " << i;
  }
  stop = true;
  for (auto& t : flood) t.join();
  EXPECT_EQ(unexpected, 0);
}

TEST_P(LimitsTest, APeerThatStopsReadingIsDroppedAtTheBound) {
  options_.max_queued_bytes = 1 << 20;
  start();
  const auto a = account("a@example.com", {kLimitsDevA1, kLimitsDevA2});
  auto sleeper = online(a[0], "Sleeper");  // reads nothing from here on
  auto sender = online(a[1], "Sender");
  // 256 KiB payloads, far more in all than the socket buffers on both sides hold.
  const std::string payload = "\"" + std::string(256 << 10, 'x') + "\"";
  const std::size_t frame_bound = options_.max_queued_bytes + payload.size() + 4096;
  std::size_t peak = 0;
  for (int i = 0; i < 120; ++i) {
    sender->send(c2s::PeerRpc{Uuid::parse(kLimitsDevA1).value(), "r" + std::to_string(i), "fs.read", payload});
    peak = std::max(peak, server_->server().queued_bytes());
  }
  // The sleeper was disconnected: the sender sees it go offline, and nothing waits for it any more.
  for (;;) {
    const auto msg = sender->read();
    const auto* changed = std::get_if<s2c::DeviceStateChanged>(&msg);
    if (changed && changed->device.device_id.to_string() == kLimitsDevA1 && !changed->device.online) break;
    ASSERT_FALSE(std::holds_alternative<s2c::Error>(msg));
  }
  EXPECT_LE(peak, frame_bound);
  EXPECT_TRUE(eventually([&] { return server_->server().queued_bytes() == 0; }));
  sender->sync();
}

INSTANTIATE_TEST_SUITE_P(Transports, LimitsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tls") : std::string("Plain"); });

class ConnectionLimitTest : public ::testing::Test, public ServerFixture {
 protected:
  ConnectionLimitTest() : ServerFixture("connections", false) {}
};

TEST_F(ConnectionLimitTest, AtTheLimitNewcomersWaitForASlot) {
  options_.max_connections = 4;
  options_.max_connections_per_client = 4;
  start();
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(client_->idle_connection());
  // A fifth connection is not served while the four are held, and is as soon as one ends.
  std::atomic<unsigned> status{0};
  std::thread waiting([&] {
    Client c(server_->port(), nullptr);
    status = c.http(http::verb::get, "/healthz").status;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(status, 0u) << "served beyond the limit";
  idle.pop_back();
  waiting.join();
  EXPECT_EQ(status, 200u);
}

TEST_F(ConnectionLimitTest, AClientAtItsLimitLeavesRoomForOthers) {
  options_.max_connections_per_client = 2;
  start();
  std::vector<tcp::socket> idle;
  for (int i = 0; i < 2; ++i) idle.push_back(client_->idle_connection());
  // The third connection of that client is closed at once; another client is served.
  auto third = client_->idle_connection();
  char byte = 0;
  boost::system::error_code ec;
  third.read_some(asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  Client other(server_->port(), nullptr, "127.0.0.2");
  EXPECT_EQ(other.http(http::verb::get, "/healthz").status, 200u);
}

// The server executable under a low descriptor limit, its output in a file; killed with the test.
class ServerProcess {
 public:
  ServerProcess(const std::filesystem::path& dir, rlim_t descriptors, std::vector<std::string> args)
      : log_(dir / "server.log") {
    args.insert(args.begin(), ZV_DEVSERVER_EXE);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = log_.string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Also when the test dies before the child asked: then its parent is already another process.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
      const rlimit limit{descriptors, descriptors};
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The port from the "serving http://127.0.0.1:PORT" line; 0 until it is written.
  std::uint16_t port() const {
    const std::string text = log();
    const std::string marker = "serving http://127.0.0.1:";
    const auto at = text.find(marker);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(text.substr(at + marker.size())));
  }
  // User and system time the process has used, in seconds.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Fields 14 and 15 of the line (utime, stime); the text after the command starts at field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

TEST(DescriptorExhaustion, AcceptPausesInsteadOfSpinningAndRecovers) {
  const auto dir = scratch_dir("descriptors");
  // A connection limit above what the descriptors allow, so that accept itself runs out.
  ServerProcess server(dir, 64,
                       {"--listen", "127.0.0.1:0", "--db", (dir / "state.sqlite3").string(), "--max-connections",
                        "1000"});
  ASSERT_TRUE(eventually([&] { return server.port() != 0; })) << server.log();
  Client client(server.port(), nullptr);
  ASSERT_EQ(client.http(http::verb::get, "/healthz").status, 200u);

  std::vector<tcp::socket> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(client.idle_connection());
  ASSERT_TRUE(eventually([&] { return server.log().find("pausing accepts") != std::string::npos; })) << server.log();
  // Out of descriptors, with connections still waiting: the server sleeps between tries. A spinning accept
  // would take most of a core over this time, this one next to nothing.
  const double before = server.cpu_seconds();
  std::this_thread::sleep_for(3s);
  EXPECT_LT(server.cpu_seconds() - before, 0.5);

  idle.clear();
  EXPECT_EQ(client.http(http::verb::get, "/healthz").status, 200u) << server.log();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zv::devserver
