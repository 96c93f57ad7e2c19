#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rtc/negotiation.hpp"
#include "core/rtc/test_support.hpp"

// Any offer we accept gets an answer that we can apply ourselves. The media engine is made once; the answerer
// is new for every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::rtc;
  static const MediaEngine media = testing::session_media_engine();
  Negotiation answerer({"fuzz", "fuzz0123456789abcdefghij", {"sha-256", "AB:CD"}, 1, "fuzz"}, media);
  (void)answerer.add_track({MediaKind::Audio, {"audio/opus", 48000, 2, "", {}}, "zv-audio", "s", 7});
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!answerer.set_remote({SdpType::Offer, std::string(text)})) return 0;
  auto answer = answerer.create_answer();
  if (!answer || !answerer.set_local(*answer)) __builtin_trap();
  return 0;
}
