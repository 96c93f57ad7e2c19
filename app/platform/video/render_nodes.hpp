#pragma once
// Where hardware video coding is looked for: the machine's DRM render nodes (renderD128, renderD129, ... under
// /dev/dri), in order of their number, the first that the coder's own probe accepts.
#include <functional>
#include <string>

namespace zv::app::platform {

// The path of the first render node in dir that accepts, else empty (no such folder, no node, none accepted).
std::string firstRenderNode(const std::string& dir, const std::function<bool(const std::string& node)>& accepts);

}  // namespace zv::app::platform
