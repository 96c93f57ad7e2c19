#pragma once
// The tools behind the host's router, one row a tool: the domain it serves and how it is made (who may call its
// methods is the peer-RPC table's). A new tool is a HostToolHandler class, a row here and its methods' rows there.
#include <memory>
#include <span>
#include <string_view>

#include "app/host_tools/diagnostics_tool.hpp"
#include "app/host_tools/file_access_rules.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host_tools/power_tool.hpp"
#include "app/host_tools/terminal_tool.hpp"

namespace zv::app::host {

// What the tools are made with.
struct HostToolServices {
  host_tools::FileAccessSettings files;
  host_tools::TerminalSettings terminal;
  // The screen lock is the controller's own; it fills it in.
  host_tools::PowerSettings power;
  // Diagnostics and the snapshot; the capture and the shield's windows are the controller's.
  host_tools::DesktopToolSettings desktop;
};

struct HostToolRow {
  std::string_view method;  // a domain prefix ("fs.") or an exact method
  std::unique_ptr<host_tools::HostToolHandler> (*make)(const HostToolServices& services);
};

std::span<const HostToolRow> hostToolRows();

}  // namespace zv::app::host
