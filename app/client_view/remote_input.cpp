#include "app/client_view/remote_input.hpp"

#include "app/bridge/core_service.hpp"

namespace zv::app::client_view {

void ServiceRemoteInput::sendMouseNorm(double x, double y) { core_.sendMouseNorm(x, y); }
void ServiceRemoteInput::sendMouseRelative(double dx, double dy) { core_.sendMouseRelative(dx, dy); }
void ServiceRemoteInput::sendMouseButton(std::uint8_t button, bool pressed,
                                         std::optional<std::pair<double, double>> normCoords,
                                         std::uint8_t clickCount) {
  core_.sendMouseButton(button, pressed, normCoords, clickCount);
}
void ServiceRemoteInput::sendScroll(double dx, double dy, bool precise) { core_.sendScroll(dx, dy, precise); }
void ServiceRemoteInput::sendMacKeyCode(std::uint16_t keyCode, bool pressed, std::uint8_t modifiers) {
  core_.sendMacKeyCode(keyCode, pressed, modifiers);
}
void ServiceRemoteInput::sendText(const QString& text) { core_.sendText(text); }

}  // namespace zv::app::client_view
