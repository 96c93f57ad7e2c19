// The mDNS responder and querier between two namespaces joined by a veth pair: a querier resolves the responder's
// name; unknown names and malformed packets get no answer and do not stop the responder; queries end on cancel
// and on close.
#include "core/ice/mdns/multicast_dns.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/ice/mdns/message.hpp"
#include "core/ice/test_support/mdns_netns.hpp"
#include "core/runtime/task.hpp"

namespace zv::ice::mdns {
namespace {

namespace asio = boost::asio;
using asio::ip::make_address;
using asio::ip::udp;
using testing::MdnsNetns;

TEST_F(MdnsNetns, QuerierResolvesTheRespondersName) {
  const std::string name = generate_multicast_dns_name();
  auto responder = open_in(hosts_.name(0), {name});
  auto querier = open_in(hosts_.name(1), {});
  ASSERT_TRUE(responder && querier);

  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& asked : {name, upper}) {
    auto ip = resolve(*querier, asked);
    ASSERT_TRUE(ip) << asked << ": " << ip.error().text();
    EXPECT_EQ(*ip, make_address(hosts_.address(0))) << asked;
  }
}

TEST_F(MdnsNetns, AnswersOnlyKnownNamesAndSurvivesMalformedPackets) {
  const std::string name = generate_multicast_dns_name();
  auto responder = open_in(hosts_.name(0), {name});
  ASSERT_TRUE(responder);
  std::optional<udp::socket> asker;
  const std::string failure = testing::run_in_namespace(
      hosts_.name(1), [&] { asker.emplace(io_, udp::endpoint(make_address(hosts_.address(1)), 0)); });
  ASSERT_TRUE(failure.empty()) << failure;
  asker->set_option(asio::ip::multicast::outbound_interface(make_address(hosts_.address(1)).to_v4()));

  auto query = [](std::uint16_t id, std::string n, std::uint16_t type) {
    Message m;
    m.id = id;
    m.questions.push_back({std::move(n), type, kClassIn, false});
    return *encode(m);
  };
  auto truncated = query(3, name, kTypeA);
  truncated.resize(truncated.size() - 3);
  const std::vector<std::vector<std::uint8_t>> unanswered = {
      {0xde, 0xad, 0xbe, 0xef},
      truncated,
      query(1, "nobody-here.local", kTypeA),
      query(2, name, 15),  // MX: not a question we answer
  };
  // Sent one after the other from a one-shot port: the responder answers in order and by unicast, so the first
  // reply shows whether any of the packets before the real question got an answer.
  const udp::endpoint group(make_address(std::string(kGroupAddress)), kPort);
  for (const auto& packet : unanswered) asker->send_to(asio::buffer(packet), group);
  asker->send_to(asio::buffer(query(0x1234, name, kTypeA)), group);

  std::vector<std::uint8_t> buffer(kMaxMessageSize);
  std::optional<std::size_t> got;
  udp::endpoint sender;
  asker->async_receive_from(asio::buffer(buffer), sender,
                            [&](const boost::system::error_code& ec, std::size_t n) { got = ec ? 0 : n; });
  run_until([&] { return got.has_value(); });
  auto reply = decode(std::span(buffer.data(), *got));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->id, 0x1234);
  EXPECT_TRUE(reply->is_response());
  ASSERT_EQ(reply->questions.size(), 1u);
  EXPECT_EQ(reply->questions[0].name, name);
  ASSERT_EQ(reply->answers.size(), 1u);
  EXPECT_EQ(reply->answers[0].address(), make_address(hosts_.address(0)));
  EXPECT_LE(reply->answers[0].ttl, 10u);
}

TEST_F(MdnsNetns, AnswersFromBeyondTheLinkAreIgnored) {
  // The first namespace also holds an address of another subnet, and the second a route back to it: an answer
  // from there reaches the querier from the mDNS port, but not from its link.
  const std::string off_link = "10.77.151.9";
  for (const std::string& step : {"ip -n " + hosts_.name(0) + " addr add " + off_link + "/32 dev zva0",
                                  "ip -n " + hosts_.name(1) + " route add " + off_link + "/32 dev zvb0"}) {
    ASSERT_TRUE(testing::run_quietly(step)) << step;
  }
  auto querier = open_in(hosts_.name(1), {});
  ASSERT_TRUE(querier);
  const std::string name = generate_multicast_dns_name();
  std::optional<Result<asio::ip::address>> result;
  start_query(*querier, name, result);
  io_.poll();

  auto answer_from = [&](const std::string& source, const std::string& claimed) {
    std::optional<udp::socket> socket;
    const std::string failure = testing::run_in_namespace(hosts_.name(0), [&] {
      socket.emplace(io_, udp::v4());
      socket->set_option(udp::socket::reuse_address(true));
      socket->bind(udp::endpoint(make_address(source), kPort));
    });
    ASSERT_TRUE(failure.empty()) << failure;
    Message answer;
    answer.flags = kFlagResponse | kFlagAuthoritative;
    answer.answers.push_back(Record::address_record(name, make_address(claimed), kAnswerTtl));
    socket->send_to(asio::buffer(*encode(answer)), udp::endpoint(make_address(hosts_.address(1)), kPort));
  };
  answer_from(off_link, "10.77.151.66");
  answer_from(hosts_.address(0), hosts_.address(0));
  run_until([&] { return result.has_value(); });
  ASSERT_TRUE(*result) << result->error().text();
  EXPECT_EQ(**result, make_address(hosts_.address(0)));
}

TEST_F(MdnsNetns, QueriesEndOnAbortAndOnClose) {
  auto querier = open_in(hosts_.name(1), {});
  ASSERT_TRUE(querier);

  std::optional<Result<asio::ip::address>> aborted;
  const runtime::TaskHandle asking = start_query(*querier, "nobody-here.local", aborted);
  io_.poll();
  asking.abort();
  run_until([&] { return asking.is_finished(); });
  EXPECT_FALSE(aborted);

  std::optional<Result<asio::ip::address>> pending;
  start_query(*querier, "nobody-here.local", pending);
  io_.poll();
  EXPECT_FALSE(pending);
  querier->close();
  run_until([&] { return pending.has_value(); });
  ASSERT_FALSE(*pending);
  EXPECT_EQ(pending->error().text(), "mDNS connection closed");

  auto after = resolve(*querier, "nobody-here.local");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "mDNS connection closed");
}

}  // namespace
}  // namespace zv::ice::mdns
