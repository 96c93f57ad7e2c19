#include "tools/devserver/server/web_sign_in.hpp"

#include <gtest/gtest.h>

namespace zv::devserver {
namespace {

TEST(WebSignIn, FlowsAreBoundedAndForgottenOnlyBySweeping) {
  WebSignIn web;
  std::string first_poll;
  for (std::size_t i = 0; i < WebSignIn::kMaxFlows; ++i) {
    const auto started = web.start(std::nullopt, 0);
    ASSERT_TRUE(started) << i;
    if (i == 0) first_poll = started->poll_token;
  }
  EXPECT_FALSE(web.start(std::nullopt, 0));
  // Starting a flow does not walk the table: the expired flows stay until the sweep.
  EXPECT_FALSE(web.start(std::nullopt, WebSignIn::kFlowSecs));
  EXPECT_EQ(web.poll(first_poll, WebSignIn::kFlowSecs)->status, WebSignIn::Status::expired);
  web.sweep(WebSignIn::kFlowSecs);
  EXPECT_FALSE(web.poll(first_poll, WebSignIn::kFlowSecs));
  EXPECT_TRUE(web.start(std::nullopt, WebSignIn::kFlowSecs));
}

}  // namespace
}  // namespace zv::devserver
