#pragma once
// Table helpers shared by the record tests: a case is an input text and what it must read as, given as
// the canonical re-encoding of the value read or as "error: " and the reader's text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/messages/json_record.hpp"

namespace zv::messages::json_test {

template <class T>
std::string reread(std::string_view text) {
  auto v = json::decode<T>(text);
  return v ? json::encode(*v) : "error: " + v.error().message;
}

struct Case {
  std::string input;
  std::string expected;
};

template <class T>
void expect_rereads(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(reread<T>(c.input), c.expected) << c.input;
}

}  // namespace zv::messages::json_test
