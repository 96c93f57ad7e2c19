// Whole datagrams into an agent's socket, as anyone who can reach it could send them: junk, STUN without
// integrity, and STUN that the harness signs with the agent's credentials (so that the fuzzer reaches the
// checks, peer-reflexive learning and both selectors), from a handful of source addresses, with the check loop
// running in between.
//
// Input: a role byte, then per datagram a flag byte (1 sign it, 2 also put the right USERNAME in, 4 let 200 ms
// pass after it; bits 4-5 pick the source), and the datagram as a length-prefixed part.
#include <cstddef>
#include <cstdint>

#include "core/ice/agent/agent_checks_test_support.hpp"
#include "core/runtime/fuzz_input.hpp"

namespace {

using namespace zv;
using namespace zv::ice;
using namespace zv::ice::testing;

// The fuzzer's message with its integrity and fingerprint made anew under the key the agent checks it with.
std::vector<std::uint8_t> signed_anew(const stun::Message& message, bool fix_username) {
  auto out = stun::Message::create(message.type(), message.transaction_id());
  for (const auto& a : message.effective_attributes()) {
    if (a.type == stun::AttrType::MessageIntegrity || a.type == stun::AttrType::Fingerprint) continue;
    if (fix_username && a.type == stun::AttrType::Username) continue;
    if (!out.add(a.type, message.value(a))) return bytes_of(message);
  }
  if (fix_username && !stun::Username{std::string(kLocalUfrag) + ":" + std::string(kRemoteUfrag)}.add_to(out)) {
    return bytes_of(message);
  }
  const bool response = message.type().cls == stun::MessageClass::SuccessResponse;
  if (!stun::MessageIntegrity::short_term(response ? kRemotePwd : kLocalPwd).add_to(out)) return bytes_of(message);
  if (!stun::Fingerprint{}.add_to(out)) return bytes_of(message);
  return bytes_of(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  runtime::testing::FuzzInput input({data, size});
  Fixture f;
  if (!f.start((input.u8() & 1) != 0)) return 0;
  const SocketAddress sources[] = {at("10.0.0.2", 6000), at("10.0.0.2", 6001), at("10.0.0.9", 6000),
                                   at("fd00::2", 6000)};
  while (!input.empty()) {
    const std::uint8_t flags = input.u8();
    std::vector<std::uint8_t> datagram = input.bytes();
    if ((flags & 1) != 0) {
      if (auto message = stun::Message::decode(datagram)) datagram = signed_anew(*message, (flags & 2) != 0);
    }
    f.deliver(std::move(datagram), sources[(flags >> 4) & 3]);
    if ((flags & 4) != 0) f.loop.advance(200ms);
    f.conn->sent.clear();
  }
  return 0;
}
