#pragma once
// The two checks applied to every inbound connectivity check: its USERNAME and its MESSAGE-INTEGRITY.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/ice/error.hpp"
#include "core/stun/message.hpp"

namespace zv::ice::util {

// The USERNAME must equal `expected` byte for byte. A missing or unreadable attribute is the STUN error
// (Stun); a different text is Other: "username mismatch expected(<expected>) actual(<received>)", the received one
// escaped and cut for a log line (runtime::trace::received).
Status assert_inbound_username(const stun::Message& message, std::string_view expected);

// MESSAGE-INTEGRITY with the short-term key `key` used as is (an empty key too); its failure is Stun.
Status assert_inbound_message_integrity(const stun::Message& message, std::span<const std::uint8_t> key);

}  // namespace zv::ice::util
