#include "core/node/c_guard.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/node/include/zvcore.h"
#include "core/runtime/trace.hpp"

namespace zv::node {
namespace {

using runtime::trace::Capture;

TEST(CGuard, AnExceptionBecomesTheFailureValueAndALogLine) {
  Capture capture;
  EXPECT_EQ(c_guard("f", [] { return 7; }), 7);
  EXPECT_EQ(c_guard("f", []() -> int { throw std::runtime_error("boom"); }), 0);
  EXPECT_EQ(c_guard("g", []() -> const char* { throw 42; }), nullptr);
  EXPECT_EQ(c_guard("h", []() -> int { throw std::bad_alloc(); }, [] { return -1; }), -1);
  c_guard("v", [] { throw std::logic_error("void"); });

  const auto events = capture.find("exception stopped at the C interface");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].field("function"), "f");
  EXPECT_EQ(events[0].field("error"), "boom");
  EXPECT_EQ(events[1].field("error"), "not a std::exception");
  EXPECT_EQ(events[3].field("function"), "v");
}

// A callback that the core calls before a C function returns throws: the exception stops at the boundary, the
// caller sees an ordinary return, and the node goes on working.
TEST(CGuard, AnEntryPointSurvivesAThrowingCallback) {
  struct Context {
    int calls = 0;
  } context;
  CBridgeCallback table{};
  table.context = &context;
  table.on_signaling_state = [](void* c, uint8_t, const char*) {
    if (++static_cast<Context*>(c)->calls == 1) throw std::runtime_error("callback failed");
  };
  ZvNodeHandle handle = zv_node_create(&table);
  ASSERT_NE(handle, nullptr);
  Capture capture;
  zv_node_external_ws_disconnected(handle, "first");
  zv_node_external_ws_disconnected(handle, "second");
  EXPECT_EQ(context.calls, 2);
  const auto events = capture.find("exception stopped at the C interface");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].field("function"), "zv_node_external_ws_disconnected");
  EXPECT_EQ(events[0].field("error"), "callback failed");
  zv_node_destroy(handle);
}

}  // namespace
}  // namespace zv::node
