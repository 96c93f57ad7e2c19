#include "core/turn/client/client.hpp"

#include <set>

#include <gtest/gtest.h>

#include "core/runtime/test_loop.hpp"
#include "core/runtime/trace.hpp"
#include "core/turn/client/fake_server_test_support.hpp"
#include "core/turn/proto/chandata.hpp"

namespace zv::turn::client {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using net::testing::addr;
using testing::FakeTurnServer;
using testing::Reply;
using Bytes = std::vector<std::uint8_t>;

const net::SocketAddr kServer = addr("203.0.113.1", 3478);
const net::SocketAddr kRelayed = addr("203.0.113.1", 50000);
const net::SocketAddr kPeer = addr("198.51.100.7", 9000);

ClientConfig fixture_config(std::shared_ptr<net::testing::FakeConn> conn, runtime::TestLoop& loop) {
  ClientConfig config;
  config.turn_server_addr = net::addr_text(kServer);
  config.username = FakeTurnServer::kUser;
  config.password = FakeTurnServer::kPassword;
  config.conn = std::move(conn);
  config.executor = loop.executor();
  config.clock = loop.clock();
  return config;
}

class ClientTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> task) {
    std::optional<T> out;
    loop.spawn([](asio::awaitable<T> task, std::optional<T>& out) -> asio::awaitable<void> {
      out.emplace(co_await std::move(task));
    }(std::move(task), out));
    loop.run_ready();
    EXPECT_TRUE(out) << "the operation is still waiting";
    return std::move(*out);
  }

  void run(asio::awaitable<void> task) {
    bool done = false;
    loop.spawn([](asio::awaitable<void> task, bool& done) -> asio::awaitable<void> {
      co_await std::move(task);
      done = true;
    }(std::move(task), done));
    loop.run_ready();
    EXPECT_TRUE(done) << "the operation is still waiting";
  }

  std::shared_ptr<Client> make_client() {
    auto client = run(Client::create(fixture_config(conn, loop)));
    EXPECT_TRUE(client);
    EXPECT_TRUE((*client)->listen());
    return *client;
  }

  std::shared_ptr<RelayConn> allocated() {
    client = make_client();
    auto relay = run(client->allocate());
    EXPECT_TRUE(relay) << relay.error().text();
    return relay ? *relay : nullptr;
  }

  net::IoResult<std::size_t> send(RelayConn& relay, net::SocketAddr peer, Bytes bytes = {1, 2, 3}) {
    return run(relay.send_to(bytes, peer));
  }

  std::optional<std::string> send_error(RelayConn& relay, net::SocketAddr peer) {
    auto sent = send(relay, peer);
    if (sent) return std::nullopt;
    return sent.error().text;
  }

  void TearDown() override {
    if (client) run(client->close());
  }

  runtime::TestLoop loop;
  std::shared_ptr<net::testing::FakeConn> conn = std::make_shared<net::testing::FakeConn>(addr("192.0.2.50", 40000));
  FakeTurnServer server{*conn, kServer, kRelayed};
  std::shared_ptr<Client> client;
};

TEST_F(ClientTest, AllocatesInTwoStepsAndStartsBothTimers) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  const auto allocs = server.requests_of(proto::kMethodAllocate);
  ASSERT_EQ(allocs.size(), 2u);
  EXPECT_FALSE(allocs[0].contains(stun::AttrType::MessageIntegrity));
  EXPECT_FALSE(allocs[0].contains(stun::AttrType::Username));
  EXPECT_EQ(stun::Username::get_from(allocs[1])->text, FakeTurnServer::kUser);
  EXPECT_EQ(stun::Realm::get_from(allocs[1])->text, FakeTurnServer::kRealm);
  EXPECT_EQ(stun::Nonce::get_from(allocs[1])->text, "nonce-1");
  EXPECT_TRUE(stun::MessageIntegrity::long_term(FakeTurnServer::kUser, FakeTurnServer::kRealm,
                                                FakeTurnServer::kPassword)
                  .check(allocs[1]));
  EXPECT_EQ(*relay->local_addr(), kRelayed);
  EXPECT_FALSE(relay->remote_addr());
  EXPECT_EQ(relay->alloc_timer().interval(), 300s);
  EXPECT_EQ(relay->perms_timer().interval(), 120s);
  EXPECT_TRUE(relay->alloc_timer().is_running());

  auto again = run(client->allocate());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "only one Allocate() caller is allowed");
}

TEST_F(ClientTest, AllocationFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeTurnServer&)> script;
    std::string error_start;
  } cases[] = {
      {"first answer without a nonce", [](FakeTurnServer& s) { s.first_answer_without_nonce = true; },
       "attribute not found"},
      {"second answer an error", [](FakeTurnServer& s) { s.on(proto::kMethodAllocate, {Reply::error(401)}); },
       "0x003 error response (error 401: Unauthorized)"},
      // An answer the server did not sign is no answer: the request is retransmitted until it gives up.
      {"second answer unsigned", [](FakeTurnServer& s) {
         Reply unsigned_answer;
         unsigned_answer.unsigned_answer = true;
         s.on(proto::kMethodAllocate, {unsigned_answer, unsigned_answer, unsigned_answer, unsigned_answer,
                                       unsigned_answer});
       }, "ErrAllRetransmissionsFailed "},
  };
  for (const auto& c : cases) {
    runtime::TestLoop local_loop;
    auto local_conn = std::make_shared<net::testing::FakeConn>(addr("192.0.2.50", 40000));
    FakeTurnServer local_server(*local_conn, kServer, kRelayed);
    c.script(local_server);
    const ClientConfig config = fixture_config(local_conn, local_loop);
    std::optional<Result<std::shared_ptr<RelayConn>>> result;
    std::shared_ptr<Client> local_client;
    local_loop.spawn([](ClientConfig config, std::optional<Result<std::shared_ptr<RelayConn>>>& result,
                        std::shared_ptr<Client>& out) -> asio::awaitable<void> {
      auto client = co_await Client::create(config);
      out = *client;
      (void)out->listen();
      result = co_await out->allocate();
    }(config, result, local_client));
    local_loop.advance(10s);
    ASSERT_TRUE(result) << c.name;
    ASSERT_FALSE(*result) << c.name;
    EXPECT_EQ(result->error().text().rfind(c.error_start, 0), 0u) << c.name << ": " << result->error().text();
    local_loop.spawn(local_client->close());
    local_loop.run_ready();
  }
}

TEST_F(ClientTest, FirstSendGoesAsIndicationThenChannelData) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  ASSERT_TRUE(send(*relay, kPeer, {7, 7, 7}));
  ASSERT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), 1u);
  ASSERT_EQ(server.data.size(), 1u);
  auto indication = stun::Message::decode(server.data[0].bytes);
  ASSERT_TRUE(indication);
  EXPECT_EQ(indication->type(), (stun::MessageType{proto::kMethodSend, stun::MessageClass::Indication}));
  EXPECT_EQ(proto::Data::get_from(*indication)->bytes, (Bytes{7, 7, 7}));
  EXPECT_EQ(proto::PeerAddress::get_from(*indication)->address, kPeer);
  EXPECT_FALSE(indication->contains(stun::AttrType::MessageIntegrity));

  loop.run_ready();  // the ChannelBind answer
  ASSERT_EQ(server.requests_of(proto::kMethodChannelBind).size(), 1u);
  auto sent = send(*relay, kPeer, {1, 2, 3, 4, 5});
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, 12u);  // the padded frame
  EXPECT_EQ(server.data.back().bytes, (Bytes{0x40, 0x00, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), 1u);

  // Inbound: ChannelData on the bound channel, a Data indication, and a stranger's datagram that is ignored.
  conn->deliver({0x40, 0x00, 0, 2, 9, 9}, kServer);
  conn->deliver({0x40, 0x00, 0, 1, 6, 0, 0, 0}, addr("198.51.100.99", 3478));
  server.data_indication(addr("198.51.100.8", 1000), {4, 4});
  Bytes buffer(16);
  auto first = run(relay->recv_from(buffer));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->from, kPeer);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{9, 9}));
  auto second = run(relay->recv_from(buffer));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->from, addr("198.51.100.8", 1000));
  Bytes tiny(1);
  server.data_indication(kPeer, {1, 2, 3});
  server.data_indication(kPeer, {5});
  auto short_buffer = run(relay->recv_from(tiny));
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().text, "too short buffer");
  EXPECT_EQ(short_buffer.error().kind, net::IoErrorKind::InvalidInput);
  auto next = run(relay->recv_from(tiny));
  ASSERT_TRUE(next);
  EXPECT_EQ(tiny[0], 5);
}

TEST_F(ClientTest, PermissionOutcomes) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::optional<std::string> first;   // the first send's error, none for success
    std::size_t requests_after_first;
    std::optional<std::string> second;  // the second send's error (to another port of the same IP)
    std::size_t requests_after_second;
  } cases[] = {
      {"403 is remembered", {Reply::error(403)}, "0x008 error response (error 403: Forbidden)", 1,
       "TURN permission forbidden (cached 403) for 198.51.100.7", 1},
      {"438 twice then success", {Reply::error(438, true), Reply::error(438, true)}, std::nullopt, 3, std::nullopt, 3},
      {"438 three times keeps the entry", {Reply::error(438, true), Reply::error(438, true), Reply::error(438, true), Reply::error(438, true),
                                           Reply::error(438, true), Reply::error(438, true)},
       "try again", 3, "try again", 6},
      {"400 removes the entry", {Reply::error(400)}, "0x008 error response (error 400: Bad Request)", 1, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.requests.clear();
    server.script.clear();
    auto relay = allocated();
    ASSERT_TRUE(relay);
    server.requests.clear();
    for (const auto& r : c.replies) server.on(proto::kMethodCreatePermission, {r});
    EXPECT_EQ(send_error(*relay, kPeer), c.first);
    EXPECT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), c.requests_after_first);
    EXPECT_EQ(send_error(*relay, addr("198.51.100.7", 9001)), c.second);
    EXPECT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), c.requests_after_second);
    if (c.first == std::nullopt) {  // the retries carried the renewed nonces
      std::set<std::string> nonces;
      for (const auto& r : server.requests_of(proto::kMethodCreatePermission)) nonces.insert(stun::Nonce::get_from(r)->text);
      EXPECT_EQ(nonces.size(), 3u);
    }
    run(client->close());
    client.reset();
  }
}

TEST_F(ClientTest, NonRoutablePeersAreRefusedBehindAPublicRelay) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  EXPECT_EQ(send_error(*relay, addr("192.168.1.20", 5000)),
            "TURN permission skipped for non-routable peer 192.168.1.20");
  EXPECT_TRUE(server.requests_of(proto::kMethodCreatePermission).empty());
}

TEST_F(ClientTest, ChannelBindOutcomes) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool channel_after;           // the next send goes as ChannelData
    std::size_t binds_after_two;  // ChannelBind requests after two sends 10 s apart
  } cases[] = {
      {"438 takes the new nonce and binds", {Reply::error(438, true)}, true, 2},
      {"an error leaves the binding failed", {Reply::error(400)}, false, 1},
      {"no answer removes the binding", {Reply::none(), Reply::none(), Reply::none(),
                                         Reply::none(), Reply::none()},
       false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto relay = allocated();
    ASSERT_TRUE(relay);
    server.requests.clear();
    server.data.clear();
    for (const auto& r : c.replies) server.on(proto::kMethodChannelBind, {r});
    ASSERT_TRUE(send(*relay, kPeer));
    loop.advance(10s);
    ASSERT_TRUE(send(*relay, kPeer));
    loop.run_ready();
    EXPECT_EQ(proto::ChannelData::is_channel_data(server.data.back().bytes), c.channel_after);
    std::vector<stun::Message> binds;  // one per transaction, retransmissions left out
    for (const auto& r : server.requests_of(proto::kMethodChannelBind)) {
      if (binds.empty() || binds.back().transaction_id() != r.transaction_id()) binds.push_back(r);
    }
    EXPECT_EQ(binds.size(), c.binds_after_two);
    if (c.name == std::string("no answer removes the binding")) {
      ASSERT_EQ(binds.size(), 2u);
      // The retransmissions of the first bind went under one transaction id; the new binding asks for 0x4001.
      auto number = binds.back().get(proto::kChannelNumber);
      EXPECT_EQ((*number)[0] << 8 | (*number)[1], 0x4001);
    }
    run(client->close());
    client.reset();
    server.script.clear();
  }
}

TEST_F(ClientTest, AllocationRefreshFollowsEachGrantedLifetime) {
  runtime::trace::Capture capture;
  auto relay = allocated();
  ASSERT_TRUE(relay);
  server.requests.clear();
  server.on(proto::kMethodRefresh, {Reply::granting(1200s), Reply::error(500), Reply{}, Reply::error(437)});

  loop.advance(300s - 1ms);
  EXPECT_TRUE(server.requests_of(proto::kMethodRefresh).empty());
  loop.advance(1ms);
  auto refreshes = server.requests_of(proto::kMethodRefresh);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(proto::Lifetime::get_from(refreshes[0])->duration, 600s);
  EXPECT_EQ(relay->lifetime(), 1200s);

  // Re-armed at half of the new lifetime: the next one 600 s later, asking for 1200 s.
  loop.advance(600s - 1ms);
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 1u);
  loop.advance(1ms);
  refreshes = server.requests_of(proto::kMethodRefresh);
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(proto::Lifetime::get_from(refreshes[1])->duration, 1200s);
  // That one was refused with 500: a failure, logged and tried again soon.
  EXPECT_FALSE(capture.find("refresh allocation failed").empty());
  loop.advance(5s);
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 3u);

  // 437: the server no longer knows the allocation; refreshing ends.
  loop.advance(600s);
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 4u);
  EXPECT_TRUE(relay->stopped());
  loop.advance(3600s);
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 4u);
  EXPECT_FALSE(relay->alloc_timer().is_running());
  EXPECT_FALSE(relay->perms_timer().is_running());
}

TEST_F(ClientTest, PermissionRefreshCoversPermittedPeersAndAFailureResetsThem) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  ASSERT_TRUE(send(*relay, addr("198.51.100.7", 1)));
  ASSERT_TRUE(send(*relay, addr("198.51.100.8", 2)));
  server.on(proto::kMethodCreatePermission, {Reply::error(403)});
  EXPECT_TRUE(send_error(*relay, addr("198.51.100.9", 3)));
  server.requests.clear();

  loop.advance(120s);
  auto refresh = server.requests_of(proto::kMethodCreatePermission);
  ASSERT_EQ(refresh.size(), 1u);
  std::vector<net::SocketAddr> peers;
  for (const auto& a : refresh[0].attributes()) {
    if (a.type != proto::kXorPeerAddress) continue;
    peers.push_back(*stun::decode_xor_address(a.type, refresh[0].value(a), refresh[0].transaction_id()));
  }
  std::ranges::sort(peers, {}, [](const net::SocketAddr& a) { return a.ip.to_string(); });
  EXPECT_EQ(peers, (std::vector<net::SocketAddr>{addr("198.51.100.7", 0), addr("198.51.100.8", 0)}));

  // A refused refresh: the next send to each peer asks for its permission again.
  server.on(proto::kMethodCreatePermission, {Reply::error(400)});
  loop.advance(120s);
  ASSERT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), 2u);
  ASSERT_TRUE(send(*relay, addr("198.51.100.7", 1)));
  EXPECT_EQ(server.requests_of(proto::kMethodCreatePermission).size(), 3u);
}

TEST_F(ClientTest, CloseReleasesTheAllocationAndEndsReading) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  server.requests.clear();
  server.on(proto::kMethodRefresh, {Reply::none(), Reply::none(), Reply::none(), Reply::none(), Reply::none()});
  std::optional<net::IoResult<void>> closed;
  loop.spawn([](std::shared_ptr<RelayConn> relay, std::optional<net::IoResult<void>>& out) -> asio::awaitable<void> {
    out = co_await relay->close();
  }(relay, closed));
  loop.run_ready();
  auto refreshes = server.requests_of(proto::kMethodRefresh);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(proto::Lifetime::get_from(refreshes[0])->duration, 0s);
  EXPECT_FALSE(relay->alloc_timer().is_running());
  EXPECT_FALSE(closed) << "the release waits for its answer";
  loop.advance(1s);  // the unanswered release is retransmitted like any request
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 2u);
  loop.advance(10s);  // and given up with it
  ASSERT_TRUE(closed);
  EXPECT_TRUE(*closed);
  EXPECT_EQ(server.requests_of(proto::kMethodRefresh).size(), 5u);

  run(client->close());
  Bytes buffer(16);
  auto read = run(relay->recv_from(buffer));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "already closed");
  EXPECT_EQ(read.error().kind, net::IoErrorKind::ConnectionAborted);
}

TEST_F(ClientTest, ReleaseAfterANonceChangeAsksAgainWithTheNewNonce) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  server.requests.clear();
  server.on(proto::kMethodRefresh, {Reply::error(438, true)});
  EXPECT_TRUE(run(relay->close()));
  const auto refreshes = server.requests_of(proto::kMethodRefresh);
  ASSERT_EQ(refreshes.size(), 2u);
  EXPECT_EQ(stun::Nonce::get_from(refreshes[0])->text, "nonce-1");
  EXPECT_EQ(stun::Nonce::get_from(refreshes[1])->text, "nonce-2");
  EXPECT_EQ(proto::Lifetime::get_from(refreshes[1])->duration, 0s);
}

TEST_F(ClientTest, AClosedClientFailsAtOnceAndItsRelayRefreshesNoMore) {
  auto relay = allocated();
  ASSERT_TRUE(relay);
  ASSERT_TRUE(send(*relay, kPeer));
  run(client->close());
  server.requests.clear();
  server.data.clear();
  EXPECT_EQ(send_error(*relay, addr("198.51.100.8", 1)), "already closed");
  auto again = run(client->allocate());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "already closed");
  EXPECT_FALSE(relay->alloc_timer().is_running());
  EXPECT_FALSE(relay->perms_timer().is_running());
  loop.advance(20min);
  EXPECT_TRUE(server.requests.empty());
  EXPECT_TRUE(server.data.empty());
}

TEST_F(ClientTest, AClientDroppedWithoutCloseEndsItsReadLoop) {
  (void)make_client();
  // The read loop may not outlive its client: a datagram for it would find the client gone.
  conn->deliver({1, 2, 3}, kServer);
  loop.run_ready();
  EXPECT_EQ(conn.use_count(), 1) << "the read loop still holds the connection";
}

TEST_F(ClientTest, ReadLoopSurvivesBadInputAndWaitsABoundedTimeForRoomInItsQueue) {
  runtime::trace::Capture capture;
  auto relay = allocated();
  ASSERT_TRUE(relay);
  auto request = stun::Message::create(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                                       stun::new_transaction_id());
  conn->deliver(Bytes(request.raw().begin(), request.raw().end()), kServer);
  conn->deliver({0x40, 0x05, 0, 0}, kServer);  // no binding for this channel
  conn->deliver({0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, kServer);
  for (int i = 0; i < 1026; ++i) server.data_indication(kPeer, {static_cast<std::uint8_t>(i)});
  loop.run_ready();
  EXPECT_EQ(capture.find("ignoring transient TURN inbound error").size(), 3u);
  // The 1025th waits for room, and reading waits with it.
  EXPECT_TRUE(capture.find("receive buffer full").empty());
  // A reader that stays away that long loses what waited; the 1026th waits next, and gets in once there is room.
  loop.advance(kReadRoomWait);
  EXPECT_EQ(capture.find("receive buffer full").size(), 1u);
  Bytes buffer(4);
  for (int i = 0; i < 1025; ++i) {
    auto got = run(relay->recv_from(buffer));
    ASSERT_TRUE(got);
    ASSERT_EQ(buffer[0], static_cast<std::uint8_t>(i < 1024 ? i : 1025)) << i;
  }
  EXPECT_EQ(capture.find("receive buffer full").size(), 1u);
}

TEST(RelayConnRules, RefreshIntervalIsHalfTheLifetimeClamped) {
  EXPECT_EQ(refresh_interval(600s), 300s);
  EXPECT_EQ(refresh_interval(601s), 300500ms);
  EXPECT_EQ(refresh_interval(0s), 1s);
  EXPECT_EQ(refresh_interval(86400s), 1800s);
}

TEST(BindingNumbers, AreNeverReusedWhileBound) {
  BindingManager bindings;
  const runtime::Clock::TimePoint now{};
  auto peer = [](int i) { return addr("198.51.100.1", static_cast<std::uint16_t>(i + 1)); };
  EXPECT_EQ(bindings.create(peer(0), now)->number, 0x4000);
  EXPECT_EQ(bindings.create(peer(1), now)->number, 0x4001);
  for (int i = 2; i < 16384; ++i) ASSERT_TRUE(bindings.create(peer(i), now));
  EXPECT_FALSE(bindings.create(peer(16384), now));  // all bound: data goes in Send indications
  EXPECT_TRUE(bindings.delete_by_addr(peer(1)));
  EXPECT_EQ(bindings.create(peer(16384), now)->number, 0x4001);  // the only free one
  EXPECT_EQ(bindings.find_by_number(0x4001)->addr, peer(16384));
  EXPECT_FALSE(bindings.find_by_addr(peer(1)));
}

}  // namespace
}  // namespace zv::turn::client
