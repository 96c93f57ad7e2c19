// The client-input functions of the C interface, through the node's queue and input pump to the session.
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/node/node_state.hpp"
#include "core/node/node_test_support.hpp"

namespace zv::node {
namespace {

using messages::FastInputPacket;
using messages::ReliableInputPacket;
using Fast = FastInputPacket;
using Reliable = ReliableInputPacket;
using testing::eventually;
using testing::FakeClientSession;

// Sent after each case: once the session has it, everything before it has been sent too.
const Reliable kMarker{Reliable::Key{0xBEEF, true, 0x55}};

class ClientInputTest : public testing::NodeFixture {
 protected:
  std::shared_ptr<FakeClientSession> activate() {
    auto session = std::make_shared<FakeClientSession>(Uuid::new_v4(), Uuid::new_v4());
    state().client_session.replace(session);
    return session;
  }
  void send_marker() { zv_client_send_key_hid(handle_, 0xBEEF, 1, 0x55); }
  // The session's reliable packets up to the marker, which must arrive.
  static std::vector<Reliable> ctrl_until_marker(const FakeClientSession& session) {
    EXPECT_TRUE(eventually([&] {
      const auto sent = session.ctrl_sent();
      return !sent.empty() && sent.back() == kMarker;
    }));
    auto sent = session.ctrl_sent();
    if (!sent.empty()) sent.pop_back();
    return sent;
  }
};

TEST_F(ClientInputTest, EachFunctionBuildsItsPacket) {
  struct Case {
    const char* name;
    std::function<void(ZvNodeHandle)> call;
    std::vector<Fast> fast;
    std::vector<Reliable> ctrl;
  } cases[] = {
      {"absolute move", [](auto h) { zv_client_send_mouse_norm(h, 7, 100, 65535); }, {{Fast::MouseNorm{7, 100, 65535}}}, {}},
      {"relative move", [](auto h) { zv_client_send_mouse_rel(h, 8, -3, 4); }, {{Fast::MouseRel{8, -3, 4}}}, {}},
      {"scroll", [](auto h) { zv_client_send_scroll(h, 9, 1, -2, 1); }, {{Fast::Scroll{9, 1, -2, true}}}, {}},
      {"gamepad", [](auto h) { zv_client_send_gamepad(h, 10, 0x81, -1, 2, -3, 4, 5, 65535); },
       {{Fast::Gamepad{10, 0x81, -1, 2, -3, 4, 5, 65535}}}, {}},
      {"button 4 kept", [](auto h) { zv_client_send_mouse_button(h, 4, 1, 1, 10, 20, 2); }, {},
       {{Reliable::MouseButton{4, true, true, 10, 20, 2}}}},
      {"button 7 becomes 0", [](auto h) { zv_client_send_mouse_button(h, 7, 0, 0, 0, 0, 1); }, {},
       {{Reliable::MouseButton{0, false, false, 0, 0, 1}}}},
      {"macos key code as usage", [](auto h) { zv_client_send_macos_keycode(h, 0, 1, 0x02); }, {},
       {{Reliable::Key{0x04, true, 0x02}}}},
      {"key code without usage", [](auto h) { zv_client_send_macos_keycode(h, 200, 1, 0); }, {}, {}},
      {"usage unchanged", [](auto h) { zv_client_send_key_hid(h, 0x2C, 0, 0x81); }, {}, {{Reliable::Key{0x2C, false, 0x81}}}},
      {"empty text", [](auto h) { zv_client_send_text(h, ""); }, {}, {}},
      {"null text", [](auto h) { zv_client_send_text(h, nullptr); }, {}, {}},
      {"invalid UTF-8 text", [](auto h) { zv_client_send_text(h, "a\xff" "b"); }, {},
       {{Reliable::Text{"a\xef\xbf\xbd" "b"}}}},
      {"keyframe", [](auto h) { zv_client_request_keyframe(h); }, {}, {{Reliable::RequestKeyframe{}}}},
      {"privacy screen", [](auto h) { zv_client_set_privacy_screen(h, 1); }, {}, {{Reliable::PrivacyScreen{true}}}},
      {"stream config preset 0", [](auto h) { zv_client_set_stream_config(h, 0, 60, 8000); }, {},
       {{Reliable::StreamConfig{0, 60, 8000, true}}, {Reliable::RequestKeyframe{}}}},
      {"stream config preset 1", [](auto h) { zv_client_set_stream_config(h, 1, 30, 3000); }, {},
       {{Reliable::StreamConfig{1, 30, 3000, false}}, {Reliable::RequestKeyframe{}}}},
  };
  for (const auto& c : cases) {
    auto session = activate();
    c.call(handle_);
    send_marker();
    EXPECT_EQ(ctrl_until_marker(*session), c.ctrl) << c.name;
    EXPECT_EQ(session->fast_sent(), c.fast) << c.name;
  }
}

TEST_F(ClientInputTest, InputGoesToTheSessionActiveWhenItWasQueued) {
  zv_client_send_mouse_rel(handle_, 1, 5, 5);  // no session: dropped, not kept for the next one
  auto first = activate();
  zv_client_send_mouse_rel(handle_, 2, 1, 0);
  auto second = activate();
  zv_client_send_mouse_rel(handle_, 3, 2, 0);
  send_marker();
  EXPECT_TRUE(ctrl_until_marker(*second).empty());
  EXPECT_EQ(second->fast_sent(), (std::vector<Fast>{{Fast::MouseRel{3, 2, 0}}}));
  EXPECT_TRUE(eventually([&] { return first->fast_sent().size() == 1; }));
  EXPECT_EQ(first->fast_sent(), (std::vector<Fast>{{Fast::MouseRel{2, 1, 0}}}));

  state().client_session.take();
  zv_client_request_keyframe(handle_);
  auto third = activate();
  send_marker();
  EXPECT_TRUE(ctrl_until_marker(*third).empty());
}

}  // namespace
}  // namespace zv::node
