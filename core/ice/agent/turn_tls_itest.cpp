// The TURNS handshake against servers that get TLS wrong: openssl s_server with an old protocol, a certificate for
// another name or from an unknown authority, and a server that never answers.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>

#include "core/ice/agent/turn_tcp_conn.hpp"
#include "core/ice/test_support/test_ca.hpp"
#include "core/runtime/test_loop.hpp"
#include "core/turn/client/coturn_support.hpp"

namespace zv::ice::turn_tcp_conn {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::tcp;

// openssl s_server on a free loopback port; ends with the object.
class SServer {
 public:
  SServer(const testing::TestCa::Issued& issued, std::vector<std::string> options) {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    port_ = probe.local_endpoint().port();
    probe.close();
    std::vector<std::string> args = {"/usr/bin/openssl", "s_server", "-quiet", "-cert", issued.cert, "-key",
                                     issued.key, "-accept", "127.0.0.1:" + std::to_string(port_)};
    args.insert(args.end(), options.begin(), options.end());
    process_ = std::make_unique<turn::testing::ChildProcess>(std::move(args));
    for (int i = 0; i < 200; ++i) {
      tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({asio::ip::make_address("127.0.0.1"), port_}, ec);
      if (!ec) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "openssl s_server did not come up";
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<turn::testing::ChildProcess> process_;
};

class TlsHandshake : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new testing::TestCa();
    ASSERT_TRUE(ca_->error().empty());
    ASSERT_TRUE(trust_extra_ca_for_tests(ca_->ca_file()));
  }
  static void TearDownTestSuite() { delete ca_; }

  // Connects to 127.0.0.1:port and runs the handshake for `host`; the TLS error text, empty on success.
  std::string handshake(std::uint16_t port, const std::string& host) {
    std::optional<std::string> outcome;
    loop_.spawn([](asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock, std::uint16_t port, std::string host,
                   std::optional<std::string>& outcome) -> asio::awaitable<void> {
      tcp::socket socket(ex);
      co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
      auto stream = co_await tls_handshake(std::move(socket), host, port, clock);
      outcome = stream ? "" : stream.error().text;
    }(loop_.executor(), loop_.clock(), port, host, outcome));
    for (int i = 0; i < 5000 && !outcome; ++i) loop_.context().run_one_for(2ms);
    EXPECT_TRUE(outcome) << "the handshake did not end";
    return outcome.value_or("did not end");
  }

  static testing::TestCa* ca_;
  runtime::TestLoop loop_;
};

testing::TestCa* TlsHandshake::ca_ = nullptr;

TEST_F(TlsHandshake, RefusesWhatAServerGetsWrong) {
  testing::TestCa stranger("zv unknown CA");
  const auto good = ca_->issue("good", {"localhost"}, {"127.0.0.1"});
  const auto other_name = ca_->issue("other", {"other.zv.test"}, {"127.0.0.2"});
  const auto unknown = stranger.issue("unknown", {"localhost"}, {"127.0.0.1"});
  const struct {
    const char* what;
    testing::TestCa::Issued cert;
    std::vector<std::string> options;
    std::string host;
    const char* error;  // in the error text; null: the handshake succeeds
  } cases[] = {
      {"good by address", good, {}, "127.0.0.1", nullptr},
      {"good by name", good, {}, "localhost", nullptr},
      {"TLS 1.1 only", good, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "127.0.0.1", "protocol version"},
      {"another address", other_name, {}, "127.0.0.1", "IP address mismatch"},
      {"another name", other_name, {}, "localhost", "hostname mismatch"},
      {"unknown authority", unknown, {}, "127.0.0.1", "unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SServer server(c.cert, c.options);
    const std::string error = handshake(server.port(), c.host);
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.what;
    }
  }
}

TEST_F(TlsHandshake, AServerThatNeverAnswersTimesOut) {
  tcp::acceptor silent(loop_.context(), {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = silent.local_endpoint().port();
  std::optional<std::string> outcome;
  loop_.spawn([](asio::any_io_executor ex, std::shared_ptr<runtime::Clock> clock, std::uint16_t port,
                 std::optional<std::string>& outcome) -> asio::awaitable<void> {
    tcp::socket socket(ex);
    co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
    auto stream = co_await tls_handshake(std::move(socket), "127.0.0.1", port, clock);
    outcome = stream ? "" : stream.error().text;
  }(loop_.executor(), loop_.clock(), port, outcome));
  for (int i = 0; i < 50; ++i) loop_.context().run_one_for(2ms);
  loop_.advance(6499ms);
  EXPECT_FALSE(outcome);
  loop_.advance(1ms);
  EXPECT_EQ(outcome, "TURNS TLS handshake timeout to 127.0.0.1:" + std::to_string(port));
}

TEST_F(TlsHandshake, AHostThatIsNoNameNorAddressIsRefusedBeforeConnecting) {
  tcp::acceptor any(loop_.context(), {asio::ip::make_address("127.0.0.1"), 0});
  EXPECT_EQ(handshake(any.local_endpoint().port(), "bad_host!"), "invalid TURNS TLS SNI host: bad_host!");
}

}  // namespace
}  // namespace zv::ice::turn_tcp_conn
