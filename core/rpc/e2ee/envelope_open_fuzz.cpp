// Opens envelopes of a peer on an agreed channel: arbitrary envelope texts (JSON, base64, AES-GCM), and genuine
// envelopes sealed under sequence numbers the input picks, delivered in the input's order, so that the replay
// window sees every pattern of old, repeated and far-ahead numbers. The channel is new for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/rpc/e2ee/e2ee_fuzz_support.hpp"
#include "core/runtime/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::e2ee;
  using namespace zv::e2ee::testing;
  ChannelPair pair;
  auto& from = *pair.initiator;
  auto& to = *pair.responder;
  auto& channel = pair.channel;
  zv::runtime::testing::FuzzInput input({data, size});
  while (!input.empty()) {
    const std::uint8_t kind = input.u8();
    const std::string request_id = "r" + std::to_string(kind);
    if ((kind & 1) == 0) {
      const std::string text = input.text();
      (void)to.decrypt_request(kInitiator, kResponder, request_id, text);
      (void)to.decrypt_reply(kInitiator, kResponder, request_id, (kind & 2) != 0, text);
      continue;
    }
    channel->set_next_send_seq(input.u64());
    auto sealed = from.try_encrypt_request(kInitiator, kResponder, request_id, "fs.list", input.text(), false);
    if (!sealed || !*sealed) continue;
    auto opened = to.decrypt_request(kInitiator, kResponder, request_id, **sealed);
    (void)to.try_encrypt_reply(kResponder, kInitiator, request_id, true, "{}");
    // A genuine envelope opens unless its number was refused by the window or the counter.
    if (auto* failed = std::get_if<request_outcome::Failed>(&opened);
        failed && failed->error.find("校验失败") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
