#pragma once
// std::expected that may not be dropped: a result nobody looks at is an error nobody handles, so a call whose
// result is ignored warns. The core's result types (zv::Result and those of STUN, TURN and ICE) are this one.
#include <expected>

namespace zv {

template <class T, class E>
class [[nodiscard]] Expected : public std::expected<T, E> {
  using Base = std::expected<T, E>;

 public:
  using Base::Base;
  using Base::operator=;
  Expected() = default;
};

// Without these, std::expected's comparison with a plain value would take a second Expected or an unexpected for
// that value: two failures would never be equal, and a comparison with a failure would be ambiguous.
template <class T, class E, class U, class G>
bool operator==(const Expected<T, E>& a, const Expected<U, G>& b) {
  return static_cast<const std::expected<T, E>&>(a) == static_cast<const std::expected<U, G>&>(b);
}
template <class T, class E, class G>
bool operator==(const Expected<T, E>& a, const std::unexpected<G>& b) {
  return static_cast<const std::expected<T, E>&>(a) == b;
}

}  // namespace zv
