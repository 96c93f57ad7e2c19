// The key exchange as a peer or the server can drive it: arbitrary `E2eeKxInit` texts to the responder, and
// arbitrary answers (ok or not) to an exchange the initiator has pending; plus the key-text decoding both use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rpc/e2ee/e2ee_fuzz_support.hpp"
#include "core/runtime/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::e2ee;
  using namespace zv::e2ee::testing;
  AgreedPair pair;
  zv::runtime::testing::FuzzInput input({data, size});
  const std::string init = input.text();
  (void)canonical_key_text(init);
  (void)pair.responder->handle_kx_init(kInitiator, kResponder, init);
  auto pending = pair.initiator->start_kx_init(kInitiator, kResponder, KxWaiter::create());
  if (pending) {
    const bool ok = (input.u8() & 1) != 0;
    (void)pair.initiator->handle_kx_reply(kResponder, pending->first, ok, input.text());
  }
  return 0;
}
