#include "core/messages/signaling_records.hpp"

namespace zv::messages {

StreamQualityPreset preset_from_code(std::int64_t code) {
  return code == 0   ? StreamQualityPreset::office_sharp
         : code == 2 ? StreamQualityPreset::fps_ultra_low_latency
                     : StreamQualityPreset::balanced;
}

}  // namespace zv::messages
