#include "app/host/host_tools_table.hpp"

#include <array>

#include "app/host_tools/file_tool.hpp"

namespace zv::app::host {
namespace {

const std::array<HostToolRow, 1> kRows{{
    {"fs.", CallerPolicy::trustedTool,
     [](const HostToolServices& s) -> std::unique_ptr<host_tools::HostToolHandler> {
       return std::make_unique<host_tools::FileTool>(s.files);
     }},
}};

}  // namespace

std::span<const HostToolRow> hostToolRows() { return kRows; }

}  // namespace zv::app::host
