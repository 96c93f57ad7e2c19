// Feeds one text to the JSON reader through every top-level record the core reads from outside. Whatever
// a reader accepts must write back to a text that reads as the same value and writes the same again; a
// refusal must carry a reason. The sanitizers catch any read past the text or runaway recursion.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/messages/device_records.hpp"
#include "core/messages/json_record.hpp"
#include "core/messages/signaling_messages.hpp"

namespace {

using namespace zv::messages;

template <class T>
void check(std::string_view text) {
  const auto first = json::decode_detailed<T>(text);
  if (!first) {
    if (first.error().reason.empty() || first.error().line == 0) std::abort();
    return;
  }
  const std::string written = json::encode(*first);
  const auto second = json::decode<T>(written);
  if (!second || !(*second == *first) || json::encode(*second) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<ServerToClientMsg>(text);
  check<ClientToServerMsg>(text);
  check<DeviceInfo>(text);
  check<AuthResponse>(text);
  check<std::map<std::string, std::string>>(text);
  return 0;
}
