#pragma once
// The session another device runs on this host, as the tray, the menus and the device page show it: who
// controls it, over which route and at which bit rate, and the engine's session identifier. Main thread; the
// service writes it from the core's session slots.
#include <cstdint>
#include <optional>

#include <QString>

#include "app/support/property.hpp"

namespace zv::app::bridge {

struct HostSessionState {
  support::Property<std::optional<QString>> activeHostCaller;
  support::Property<bool> activeHostIsRelay{false};
  support::Property<std::uint32_t> activeHostTargetKbps{0};
  std::optional<QString> activeHostSessionId;
};

}  // namespace zv::app::bridge
