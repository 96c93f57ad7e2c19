#include "core/messages/wire_error.hpp"

#include <fmt/format.h>

#include "core/messages/wire_bytes.hpp"

namespace zv::messages {

std::string WireError::to_string() const {
  return std::visit(
      wire::Overloaded{
          [](const TooShort& e) {
            return fmt::format("packet too short: expected at least {} bytes, got {}", e.expected, e.actual);
          },
          [](const UnknownTag& e) { return fmt::format("unknown packet tag: 0x{:02x}", e.tag); },
          [](const InvalidUtf8&) { return std::string("invalid utf8 payload"); },
      },
      kind);
}

}  // namespace zv::messages
