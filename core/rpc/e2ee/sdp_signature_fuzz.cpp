// Signed-SDP verification as a peer's offer or answer reaches it: the fingerprint lines of an arbitrary SDP and
// its check against arbitrary key and signature texts, and against a genuine signature of that SDP.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/rpc/e2ee/e2ee_fuzz_support.hpp"
#include "core/runtime/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::e2ee;
  using namespace zv::e2ee::testing;
  static const auto signer = fixed_identity(1);
  const auto verifier = fixed_identity(60);
  const zv::Uuid session = kInitiator;
  zv::runtime::testing::FuzzInput input({data, size});
  const std::string kind = input.text();
  const std::string key = input.text();
  const std::string sig = input.text();
  const std::string sdp = input.text();
  (void)sdp_fingerprints(sdp);
  (void)verifier->verify_and_pin_rtc_sdp(session, kind, kInitiator, kResponder, sdp, key, sig);
  const SignedBy genuine = signer->sign_rtc_sdp(session, kind, kInitiator, kResponder, sdp);
  (void)verifier->verify_and_pin_p2p_sdp(session, kind, kInitiator, kResponder, sdp, genuine.signer_pubkey,
                                        genuine.signature);
  (void)verifier->verify_and_pin_rtc_sdp(session, kind, kInitiator, kResponder, sdp, genuine.signer_pubkey,
                                        genuine.signature);
  return 0;
}
