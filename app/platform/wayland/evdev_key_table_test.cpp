// The viewer's key table as Linux input codes, checked against the keymap the compositors load by default: each
// key's evdev code makes, at its first level, the keysym the same table gives the X backend.
#include <memory>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "app/platform/input_injection/key_codes.hpp"

namespace zv::app::platform {
namespace {

TEST(EvdevKeyTable, EveryKeyMakesItsKeysymInTheUsKeymap) {
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                     &xkb_context_unref);
  ASSERT_TRUE(context);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
  ASSERT_TRUE(keymap);
  int keys = 0;
  for (std::uint16_t code = 0; code < 200; ++code) {
    const auto keysym = keysymForKeyCode(code);
    const auto evdev = evdevCodeForKeyCode(code);
    ASSERT_EQ(keysym.has_value(), evdev.has_value()) << "code " << code;
    if (!keysym) continue;
    ++keys;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(keymap.get(), *evdev + 8, 0, 0, &syms);
    ASSERT_EQ(n, 1) << "code " << code << " evdev " << *evdev;
    EXPECT_EQ(syms[0], *keysym) << "code " << code << " evdev " << *evdev;
  }
  EXPECT_EQ(keys, 82);
}

}  // namespace
}  // namespace zv::app::platform
