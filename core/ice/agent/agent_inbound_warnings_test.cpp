// The warnings about inbound checks that anyone can send: what the sender chose shows escaped on one line, and a
// flood writes a few counted lines.
#include <gtest/gtest.h>

#include "core/ice/agent/agent_checks_test_support.hpp"
#include "core/runtime/text.hpp"
#include "core/runtime/trace.hpp"
#include "core/runtime/warning_limiter.hpp"

namespace zv::ice {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace testing;
namespace trace = runtime::trace;

constexpr std::string_view kDiscarded = "[controlled]: discard message from (10.0.0.9:7000), ";

// A request whose USERNAME holds `username` as it is (also bytes that no well-behaved sender writes), signed with
// the right password.
std::vector<std::uint8_t> request_with_username(std::string_view username) {
  auto m = stun::Message::create({stun::Method::Binding, stun::MessageClass::Request}, stun::new_transaction_id());
  const std::span<const std::uint8_t> value(reinterpret_cast<const std::uint8_t*>(username.data()), username.size());
  EXPECT_TRUE(m.add(stun::AttrType::Username, value));
  EXPECT_TRUE((AttrControl{Role::Controlling, 42}.add_to(m)));
  EXPECT_TRUE(stun::Priority{1}.add_to(m));
  EXPECT_TRUE(stun::MessageIntegrity::short_term(std::string(kLocalPwd)).add_to(m));
  EXPECT_TRUE(stun::Fingerprint{}.add_to(m));
  return bytes_of(m);
}

std::vector<trace::Event> warnings(const trace::Capture& capture) {
  std::vector<trace::Event> out;
  for (auto& e : capture.events()) {
    if (e.level == trace::Level::warn) out.push_back(std::move(e));
  }
  return out;
}

TEST(AgentInboundWarnings, AReceivedUsernameShowsEscapedOnOneLine) {
  struct Case {
    std::string username;
    std::string shown;  // the warning's text after "discard message from (...), "
  };
  const auto mismatch = [](std::string actual) {
    return "username mismatch expected(lufrag:rufrag) actual(" + actual + ")";
  };
  const Case cases[] = {
      {"lufrag:rufrag\nzv: [controlled]: Setting new connection state: Connected",
       mismatch("lufrag:rufrag\\nzv: [controlled]: Setting new connection state: Co...(+7 bytes)")},
      {"lufrag:x\r\n", mismatch("lufrag:x\\r\\n")},
      {"\x1b[2J\x1b[1;31mlufrag:x\x1b[0m", mismatch("\\x1b[2J\\x1b[1;31mlufrag:x\\x1b[0m")},
      {"lufrag\0:rufrag"s, mismatch("lufrag\\x00:rufrag")},
      {"lufrag:\\x41", mismatch("lufrag:\\\\x41")},
      {std::string(300, 'u'), mismatch(std::string(64, 'u') + "...(+236 bytes)")},
      // Not UTF-8: refused as an unreadable attribute, and none of its bytes reach the line.
      {"lufrag:\xff\xfe\xc0", "attribute value is invalid: USERNAME"},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.start(false));
    f.take_sent();
    trace::Capture capture;
    f.deliver(request_with_username(c.username), at("10.0.0.9", 7000));
    EXPECT_TRUE(f.take_sent().empty()) << c.shown;
    const auto lines = warnings(capture);
    ASSERT_EQ(lines.size(), 1u) << c.shown;
    EXPECT_EQ(lines[0].message, std::string(kDiscarded) + c.shown);
    const std::string line = trace::format(lines[0]);
    EXPECT_EQ(line.find_first_of("\r\n\x1b"s + '\0'), std::string::npos) << line;
    EXPECT_TRUE(text::is_valid_utf8(line)) << line;
  }
}

TEST(AgentInboundWarnings, AFloodOfFailingChecksWritesAFewCountedLines) {
  Fixture f;
  ASSERT_TRUE(f.start(false));
  f.take_sent();
  trace::Capture capture;
  const auto request = request_with_username("someone:else");
  // 10,000 failing checks from 5,000 addresses, all at one instant.
  for (int i = 0; i < 10'000; ++i) {
    const int n = i % 5'000;
    f.deliver(request, at(("10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250)).c_str(), 7000));
  }
  EXPECT_EQ(warnings(capture).size(), trace::WarningLimiter::kLinesPerSecond);
  EXPECT_TRUE(f.take_sent().empty());
  EXPECT_EQ(f.agent->remote_candidates().size(), 1u) << "no failing check taught a candidate";

  f.loop.advance(1s);
  f.deliver(request, at("10.0.0.9", 7000));
  const auto lines = warnings(capture);
  ASSERT_EQ(lines.size(), trace::WarningLimiter::kLinesPerSecond + 1);
  EXPECT_TRUE(lines.back().message.starts_with(kDiscarded));
  EXPECT_EQ(lines.back().field("left_out"), std::to_string(10'000 - trace::WarningLimiter::kLinesPerSecond));
  EXPECT_EQ(lines.back().field("left_out_from_source"), "0") << "10.0.0.9 sent nothing before";
}

}  // namespace
}  // namespace zv::ice
