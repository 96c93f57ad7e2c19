#include "core/ice/control.hpp"

namespace zv::ice {

std::string_view to_text(Role role) {
  switch (role) {
    case Role::Controlling: return "controlling";
    case Role::Controlled: return "controlled";
    case Role::Unspecified: return "unspecified";
  }
  return "unspecified";
}

stun::Status AttrControl::add_to(stun::Message& message) const {
  if (role == Role::Controlling) return AttrControlling{tie_breaker}.add_to(message);
  return AttrControlled{tie_breaker}.add_to(message);
}

bool has_controlling(const stun::Message& message) { return message.contains(stun::AttrType::IceControlling); }
bool has_controlled(const stun::Message& message) { return message.contains(stun::AttrType::IceControlled); }

}  // namespace zv::ice
