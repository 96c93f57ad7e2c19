#include "core/runtime/trace.hpp"

#include <gtest/gtest.h>

namespace zv::runtime::trace {
namespace {

TEST(Trace, AnEventBelowTheLogLevelIsTakenOnlyWhileACaptureLives) {
  set_level(Level::info);
  EXPECT_FALSE(enabled(Level::debug));
  EXPECT_TRUE(enabled(Level::warn));
  {
    Capture capture;
    EXPECT_TRUE(enabled(Level::trace));
    emit(Level::trace, "test", "seen", {{"n", 1}});
    const auto seen = capture.find("seen");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].field("n"), "1");
  }
  EXPECT_FALSE(enabled(Level::trace));
  Capture later;
  emit(Level::trace, "test", "seen");
  EXPECT_EQ(later.find("seen").size(), 1u);
}

TEST(Trace, ReceivedTextShowsWhatItHoldsOnOneLine) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"lufrag:rufrag", "lufrag:rufrag"},
      {"a\nzv: forged line", "a\\nzv: forged line"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"nul\0inside"s, "nul\\x00inside"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},  // a backslash written out cannot pass for an escape
      {"bad \xff\xfe utf8 \xe4\xb8", "bad \\xff\\xfe utf8 \\xe4\\xb8"},
      {"csi \xc2\x9b" "2J", "csi \\u009b2J"},  // a C1 control
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"远程桌面 ok", "远程桌面 ok"},
      {std::string(70, 'x'), std::string(64, 'x') + "...(+6 bytes)"},
      {std::string(63, 'x') + "桌面", std::string(63, 'x') + "桌...(+3 bytes)"},  // never splits a character
      {std::string(64, 'x') + "\n", std::string(64, 'x') + "...(+1 bytes)"},
  };
  for (const Case& c : cases) {
    const std::string shown = received(c.text);
    EXPECT_EQ(shown, c.shown) << c.shown;
    EXPECT_EQ(shown.find_first_of("\r\n\x1b"s + '\0'), std::string::npos) << c.shown;
  }
  EXPECT_EQ(received("0123456789", 4), "0123...(+6 bytes)");
}

TEST(Trace, NoFieldValueEndsTheLine) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "k=plain"},
      {"", "k=\"\""},
      {"two words", "k=\"two words\""},
      {"a=b", "k=\"a=b\""},
      {"say \"hi\"", "k=\"say \\\"hi\\\"\""},
      {"C:\\dir", "k=C:\\dir"},
      {"a\nb", "k=\"a\\nb\""},
      {"tab\there", "k=\"tab\\there\""},
      {"esc\x1b[0m", "k=\"esc\\x1b[0m\""},
      {"\xff", "k=\"\\xff\""},
      {"设备", "k=设备"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format(Event{Level::warn, "m", "msg", {{"k", c.value}}}), "m: msg " + c.written) << c.written;
  }
}

}  // namespace
}  // namespace zv::runtime::trace
