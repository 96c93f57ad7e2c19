#pragma once
// Input posted through the XTest extension on one connection to the X server. Keys are found in the server's
// keyboard mapping by keysym; a character the layout lacks is bound for the moment to a keycode that has no
// keysym (a few of them, reused in turn). Use it from one thread.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/input_injection/input_injection.hpp"

struct xcb_connection_t;

namespace zv::app::platform {

class XTestInputInjection : public InputInjection {
 public:
  // display: ":N", or empty for $DISPLAY.
  static std::expected<std::unique_ptr<XTestInputInjection>, std::string> open(const std::string& display);
  ~XTestInputInjection() override;
  XTestInputInjection(const XTestInputInjection&) = delete;
  XTestInputInjection& operator=(const XTestInputInjection&) = delete;

  void moveTo(DesktopPoint p) override;
  void scroll(int dx, int dy) override;
  void button(MouseButton button, bool down) override;
  bool key(std::uint16_t keyCode, bool down) override;
  void typeText(const std::u32string& text) override;
  std::optional<DesktopPoint> pointer() override;

 private:
  struct KeyStroke {
    std::uint8_t keycode = 0;
    bool shifted = false;
  };
  explicit XTestInputInjection(xcb_connection_t* c);
  void loadKeyboardMapping();
  std::optional<KeyStroke> strokeFor(std::uint32_t keysym);
  std::optional<std::uint8_t> bindSpare(std::uint32_t keysym);
  void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
  void click(std::uint8_t xButton, int times);

  xcb_connection_t* c_;
  std::uint32_t root_ = 0;
  std::uint8_t minKeycode_ = 8;
  int keysymsPerKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;  // the server's mapping, keysymsPerKeycode_ per keycode from minKeycode_
  std::vector<std::uint8_t> spares_;    // keycodes without keysyms
  std::size_t nextSpare_ = 0;
  std::map<std::uint32_t, std::uint8_t> bound_;  // keysym -> spare keycode it is bound to now
  std::uint8_t shiftKeycode_ = 0;
};

}  // namespace zv::app::platform
