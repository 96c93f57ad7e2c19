// The speech service's answer as the client reads it into a transcript.
#include <cstddef>
#include <cstdint>

#include "app/voice/voice_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zv::app::voice::ZVQwenVoiceClient::parseTranscript(
      QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
