// Signaling frames from two sockets of one account (devices A and B) to the hub, one a line: the first
// character says what happens ('0' a frame from A, '1' a frame from B, '~' a minute passes and the hub
// sweeps, '-' B's socket is replaced by a new one, '!' B's token is signed out, 'x' device B is removed),
// the rest is the frame. "$S" in a frame stands for the last session id the hub sent, so that a dial can be
// followed by its answers. Every frame the hub sends must decode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/messages/signaling_messages.hpp"
#include "tools/devserver/server/signaling_hub.hpp"
#include "tools/devserver/server/store_fuzz_support.hpp"

namespace {

using namespace zv;
using namespace zv::devserver;

struct Sockets {
  std::string last_session;
  Link link() {
    return Link{[this](std::string frame) {
                  if (!messages::decode_server_msg(frame)) std::abort();
                  constexpr std::string_view kKey = "\"session_id\":\"";
                  if (const auto at = frame.find(kKey); at != std::string::npos) {
                    last_session = frame.substr(at + kKey.size(), 36);
                  }
                },
                [] {}};
  }
};

std::string with_session(std::string_view frame, const std::string& session) {
  std::string out;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame.substr(i, 2) == "$S") {
      out += session;
      ++i;
    } else {
      out += frame[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing::FuzzDatabase database("zv-fuzz-signaling-hub");
  Store& store = database.emptied();
  const Uuid user = store.create_account("a@example.com", "A", "x").value().value().user_id;
  const Uuid a = Uuid::parse("11111111-1111-4111-8111-111111111111").value();
  const Uuid b = Uuid::parse("22222222-2222-4222-8222-222222222222").value();
  if (!store.claim_device(user, a) || !store.claim_device(user, b)) std::abort();
  FaultHooks faults;
  std::int64_t now_ms = 1'800'000'000'000;
  SignalingHub hub(store, faults, HubConfig{"secret", {"turn:127.0.0.1:3478"}}, [&] { return now_ms; });
  Sockets sockets;
  const auto link_a = hub.attach(user, a, "token-a", sockets.link());
  auto link_b = hub.attach(user, b, "token-b", sockets.link());

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const auto cut = rest.find('\n');
    const std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    if (line.empty()) continue;
    const std::string frame = with_session(line.substr(1), sockets.last_session);
    switch (line[0]) {
      case '0': hub.on_frame(link_a, frame); break;
      case '1': hub.on_frame(link_b, frame); break;
      case '~':
        now_ms += 61'000;
        hub.sweep();
        break;
      case '-':
        hub.detach(link_b);
        link_b = hub.attach(user, b, "token-b", sockets.link());
        break;
      case '!': hub.token_revoked("token-b"); break;
      case 'x':
        if (store.delete_device(user, b).value_or(false)) hub.device_removed(user, b);
        break;
      default: break;
    }
  }
  hub.detach(link_b);
  hub.detach(link_a);
  return 0;
}
