#pragma once
// The X server's layers the host works through on an X session (or through Xwayland): XCB capture, XTest input,
// EWMH windows and workspace, the privacy shield's cover windows, the activity declaration and the grants' probe.
#include <expected>
#include <string>

#include "app/host/host_service.hpp"

namespace zv::app::host {

// display: ":N" (empty: $DISPLAY). shieldProblem, when given: why the privacy shield has no windows, set when it
// has none (the host runs without it).
std::expected<HostDesktopLayers, std::string> openX11HostDesktop(const std::string& display,
                                                                std::string* shieldProblem = nullptr);

}  // namespace zv::app::host
