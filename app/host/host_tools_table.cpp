#include "app/host/host_tools_table.hpp"

#include <array>

#include "app/host_tools/desktop_snapshot_tool.hpp"
#include "app/host_tools/file_tool.hpp"

namespace zv::app::host {
namespace {

using Made = std::unique_ptr<host_tools::HostToolHandler>;

const std::array<HostToolRow, 5> kRows{{
    {"fs.",
     [](const HostToolServices& s) -> Made { return std::make_unique<host_tools::FileTool>(s.files); }},
    {"term.",
     [](const HostToolServices& s) -> Made { return std::make_unique<host_tools::TerminalTool>(s.terminal); }},
    {"power.",
     [](const HostToolServices& s) -> Made { return std::make_unique<host_tools::PowerTool>(s.power); }},
    {"diag.",
     [](const HostToolServices& s) -> Made { return std::make_unique<host_tools::DiagnosticsTool>(s.desktop); }},
    {"desktop.",
     [](const HostToolServices& s) -> Made { return std::make_unique<host_tools::DesktopSnapshotTool>(s.desktop); }},
}};

}  // namespace

std::span<const HostToolRow> hostToolRows() { return kRows; }

}  // namespace zv::app::host
