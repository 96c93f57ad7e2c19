#pragma once
// The input calls of the engine bridge that the canvas makes, behind an interface so that the canvas's rules are
// tested without a core; ServiceRemoteInput forwards them to the service unchanged (the service drops input
// under its own view-only flag).
#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

namespace zv::app::bridge {
class ZVCoreService;
}

namespace zv::app::client_view {

class RemoteInput {
 public:
  virtual ~RemoteInput() = default;
  virtual void sendMouseNorm(double x, double y) = 0;
  virtual void sendMouseRelative(double dxPoints, double dyPoints) = 0;
  virtual void sendMouseButton(std::uint8_t button, bool pressed, std::optional<std::pair<double, double>> normCoords,
                               std::uint8_t clickCount) = 0;
  virtual void sendScroll(double dx, double dy, bool pixelPrecise) = 0;
  virtual void sendMacKeyCode(std::uint16_t keyCode, bool pressed, std::uint8_t modifiers) = 0;
  virtual void sendText(const QString& text) = 0;
};

class ServiceRemoteInput final : public RemoteInput {
 public:
  explicit ServiceRemoteInput(bridge::ZVCoreService& core) : core_(core) {}
  void sendMouseNorm(double x, double y) override;
  void sendMouseRelative(double dxPoints, double dyPoints) override;
  void sendMouseButton(std::uint8_t button, bool pressed, std::optional<std::pair<double, double>> normCoords,
                       std::uint8_t clickCount) override;
  void sendScroll(double dx, double dy, bool pixelPrecise) override;
  void sendMacKeyCode(std::uint16_t keyCode, bool pressed, std::uint8_t modifiers) override;
  void sendText(const QString& text) override;

 private:
  bridge::ZVCoreService& core_;
};

}  // namespace zv::app::client_view
