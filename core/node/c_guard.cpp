#include "core/node/c_guard.hpp"

#include "core/runtime/trace.hpp"

namespace zv::node {

void report_escaped(const char* function, const char* what) noexcept {
  try {
    runtime::trace::error("node", "exception stopped at the C interface",
                          {{"function", function}, {"error", what ? what : "not a std::exception"}});
  } catch (...) {
    // Logging failed too (out of memory): the caller still gets the failure value.
  }
}

}  // namespace zv::node
