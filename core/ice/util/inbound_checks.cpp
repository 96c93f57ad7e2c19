#include "core/ice/util/inbound_checks.hpp"

#include "core/runtime/trace.hpp"
#include "core/stun/attributes.hpp"
#include "core/stun/integrity.hpp"

namespace zv::ice::util {

Status assert_inbound_username(const stun::Message& message, std::string_view expected) {
  auto username = stun::Username::get_from(message);
  if (!username) return fail(Error::stun(username.error()));
  if (username->text != expected) {
    return fail(Error::other(Error(ErrorKind::ErrMismatchUsername).text() + " expected(" + std::string(expected) +
                             ") actual(" + runtime::trace::received(username->text) + ")"));
  }
  return {};
}

Status assert_inbound_message_integrity(const stun::Message& message, std::span<const std::uint8_t> key) {
  if (auto ok = stun::MessageIntegrity::from_key(key).check(message); !ok) return fail(Error::stun(ok.error()));
  return {};
}

}  // namespace zv::ice::util
