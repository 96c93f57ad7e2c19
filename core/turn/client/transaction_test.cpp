#include "core/turn/client/transaction.hpp"

#include <gtest/gtest.h>

#include "core/net/fake_conn_test_support.hpp"
#include "core/runtime/test_loop.hpp"

namespace zv::turn::client {
namespace {

using namespace std::chrono_literals;
using net::testing::addr;
using net::testing::FakeConn;

const net::SocketAddr kTransactionServer = addr("192.0.2.1", 3478);

stun::Message binding_request() {
  return stun::Message::create(stun::MessageType{stun::Method::Binding, stun::MessageClass::Request},
                               stun::new_transaction_id());
}

stun::Message answer_to(const stun::Message& request, const std::optional<stun::MessageIntegrity>& integrity = {}) {
  auto response = stun::Message::create(stun::MessageType{request.type().method, stun::MessageClass::SuccessResponse},
                                        request.transaction_id());
  if (integrity) {
    EXPECT_TRUE(integrity->add_to(response));
  }
  return response;
}

struct Fixture {
  runtime::TestLoop loop;
  std::shared_ptr<FakeConn> conn = std::make_shared<FakeConn>(addr("192.0.2.9", 5000));
  std::shared_ptr<TransactionMap> map = std::make_shared<TransactionMap>();
  TransactionContext ctx{conn, loop.executor(), loop.clock()};
  std::optional<Result<TransactionResult>> result;

  // Starts a transaction and waits for its result in a task.
  void perform(const stun::Message& request, std::uint16_t rto_ms, bool dont_wait = false,
               std::optional<stun::MessageIntegrity> integrity = {}) {
    loop.spawn([](Fixture& f, stun::Message request, std::uint16_t rto, bool dont_wait,
                  std::optional<stun::MessageIntegrity> integrity) -> boost::asio::awaitable<void> {
      auto rx = co_await start_transaction(f.map, f.ctx, request, kTransactionServer, rto, dont_wait, std::move(integrity));
      if (!rx) {
        f.result = std::unexpected(rx.error());
        co_return;
      }
      if (dont_wait) co_return;
      f.result = co_await wait_for_result(std::move(*rx));
    }(*this, request, rto_ms, dont_wait, std::move(integrity)));
    loop.run_ready();
  }

  // The times (ms after the start) at which the request went out, while time runs to until_ms.
  std::vector<long> send_times(long until_ms) {
    std::vector<long> times;
    const auto start = loop.clock()->monotonic();
    conn->on_send = [&](const net::testing::Datagram&) {
      times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(loop.clock()->monotonic() - start).count());
    };
    times.push_back(0);
    loop.advance(std::chrono::milliseconds(until_ms));
    conn->on_send = nullptr;
    return times;
  }
};

TEST(Transaction, KeysAreSixteenCharacters) {
  EXPECT_EQ(transaction_key(stun::new_transaction_id()).size(), 16u);
}

TEST(Transaction, RetransmitsOnTheClockAndGivesUpAtTheFifthExpiry) {
  struct Case {
    std::uint16_t rto;
    std::vector<long> sends;
    long give_up;
  } cases[] = {{450, {0, 450, 1350, 2950, 4550}, 6150}, {2500, {0, 2500, 4100, 5700, 7300}, 8900}};
  for (const auto& c : cases) {
    Fixture f;
    const auto request = binding_request();
    f.perform(request, c.rto);
    EXPECT_EQ(f.send_times(c.give_up - 1), c.sends) << c.rto;
    EXPECT_FALSE(f.result);
    f.loop.advance(1ms);
    ASSERT_TRUE(f.result && *f.result) << c.rto;
    ASSERT_TRUE((*f.result)->error);
    EXPECT_EQ((*f.result)->error->text(), "ErrAllRetransmissionsFailed " + transaction_key(request.transaction_id()));
    EXPECT_EQ(f.map->size(), 0u);
    // A response after the give-up finds nothing.
    EXPECT_FALSE(f.map->complete(answer_to(request), kTransactionServer));
  }
}

TEST(Transaction, ResponseCompletesOnceWithItsRetryCount) {
  Fixture f;
  const auto request = binding_request();
  f.perform(request, 450);
  f.loop.advance(1350ms);  // two expiries
  EXPECT_TRUE(f.map->complete(answer_to(request), kTransactionServer));
  EXPECT_FALSE(f.map->complete(answer_to(request), kTransactionServer));
  f.loop.run_ready();
  ASSERT_TRUE(f.result && *f.result);
  EXPECT_EQ((*f.result)->retries, 2);
  EXPECT_FALSE((*f.result)->error);
  EXPECT_EQ((*f.result)->source, kTransactionServer);
  const auto sent = f.conn->sent.size();
  f.loop.advance(10s);
  EXPECT_EQ(f.conn->sent.size(), sent);  // the timer ended with the transaction
}

TEST(Transaction, ResponseWithoutTheRightIntegrityIsNotAnAnswer) {
  Fixture f;
  const auto key = stun::MessageIntegrity::long_term("user", "realm", "secret");
  const auto request = binding_request();
  f.perform(request, 450, false, key);
  EXPECT_FALSE(f.map->complete(answer_to(request), kTransactionServer));
  EXPECT_FALSE(f.map->complete(answer_to(request, stun::MessageIntegrity::short_term("guess")), kTransactionServer));
  EXPECT_TRUE(f.map->complete(answer_to(request, key), kTransactionServer));
  f.loop.run_ready();
  ASSERT_TRUE(f.result && *f.result);
}

TEST(Transaction, CloseAndReplaceEndTheWaiter) {
  for (bool replace : {false, true}) {
    Fixture f;
    const auto request = binding_request();
    f.perform(request, 450);
    if (replace) {
      f.map->insert(TransactionParams{transaction_key(request.transaction_id()), {}, kTransactionServer, 450, true, {}});
    } else {
      f.map->close_and_delete_all();
    }
    f.loop.run_ready();
    ASSERT_TRUE(f.result);
    ASSERT_FALSE(*f.result);
    EXPECT_EQ(f.result->error().kind(), ErrorKind::ErrTransactionClosed);
    const auto sent = f.conn->sent.size();
    f.loop.advance(10s);
    EXPECT_EQ(f.conn->sent.size(), sent) << replace;
  }
}

TEST(Transaction, DontWaitStillRetransmitsAndFailedFirstSendIsReported) {
  Fixture f;
  f.perform(binding_request(), 450, true);
  f.loop.advance(7s);
  EXPECT_EQ(f.conn->sent.size(), 5u);
  EXPECT_EQ(f.map->size(), 0u);

  f.conn->fail_sends = true;
  f.perform(binding_request(), 450);
  ASSERT_TRUE(f.result && !*f.result);
  EXPECT_EQ(f.result->error().kind(), ErrorKind::Util);
  EXPECT_EQ(f.result->error().text(), "network unreachable");
  EXPECT_EQ(f.map->size(), 0u);
}

}  // namespace
}  // namespace zv::turn::client
