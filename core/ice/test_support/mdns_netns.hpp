#pragma once
// A test fixture of two namespaces joined by a veth pair, an I/O loop driven by the test's thread, a manual clock
// that stands still, and mDNS connections opened inside either namespace.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/ice/mdns/multicast_dns.hpp"
#include "core/ice/test_support/netns.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice::testing {

class MdnsNetns : public ::testing::Test {
 protected:
  using address = boost::asio::ip::address;
  void SetUp() override {
    const std::string failure = hosts_.create();
    ASSERT_TRUE(failure.empty()) << failure;
  }

  std::shared_ptr<mdns::MulticastDnsConn> open_in(const std::string& ns, std::vector<std::string> names) {
    std::shared_ptr<mdns::MulticastDnsConn> conn;
    std::string error;
    const std::string failure = run_in_namespace(ns, [&] {
      auto created = mdns::MulticastDnsConn::create(
          io_.get_executor(), clock_, SocketAddress{boost::asio::ip::address_v4::any(), mdns::kPort}, std::move(names));
      if (created) {
        conn = std::move(*created);
      } else {
        error = created.error().text();
      }
    });
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(conn) << error;
    return conn;
  }

  // Runs the loop until `done` holds; the bound only keeps a broken responder from hanging the test.
  template <class Done>
  void run_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      if (io_.stopped()) io_.restart();  // a loop that ran out of work stops, and new work needs a restart
      io_.run_one_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(done()) << "nothing arrived within 20 s";
  }

  // Starts a query whose result lands in `out`; the task ends when the query does.
  runtime::TaskHandle start_query(mdns::MulticastDnsConn& conn, std::string name,
                                  std::optional<Result<address>>& out) {
    auto task = [](mdns::MulticastDnsConn& c, std::string n,
                   std::optional<Result<address>>& result) -> boost::asio::awaitable<void> {
      result = co_await c.query(std::move(n));
    };
    return runtime::spawn(io_.get_executor(), task(conn, std::move(name), out));
  }

  Result<address> resolve(mdns::MulticastDnsConn& conn, std::string name) {
    std::optional<Result<address>> result;
    start_query(conn, std::move(name), result);
    run_until([&] { return result.has_value(); });
    return result.value_or(fail(Error::mdns("no result")));
  }

  NamespacePair hosts_{51};
  boost::asio::io_context io_;
  // Stands still: a query is asked once and never repeated, so what arrives answers that one question.
  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>();
};

}  // namespace zv::ice::testing
