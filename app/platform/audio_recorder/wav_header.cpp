#include "app/platform/audio_recorder/audio_recorder.hpp"

namespace zv::app::platform {
namespace {
void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

std::string wavHeader(std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t dataBytes) {
  std::string h;
  h.reserve(44);
  h += "RIFF";
  put(h, dataBytes + 36, 4);
  h += "WAVEfmt ";
  put(h, 16, 4);
  put(h, 1, 2);  // integer PCM
  put(h, channels, 2);
  put(h, sampleRate, 4);
  put(h, sampleRate * channels * 2, 4);
  put(h, channels * 2, 2);
  put(h, 16, 2);
  h += "data";
  put(h, dataBytes, 4);
  return h;
}

}  // namespace zv::app::platform
