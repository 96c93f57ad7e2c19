#pragma once
// The TCP candidate type of RFC 6544.
#include <cstdint>
#include <string_view>

namespace zv::ice {

enum class TcpType : std::uint8_t { Unspecified = 0, Active = 1, Passive = 2, SimultaneousOpen = 3 };

// "unspecified", "active", "passive", "so" (also the candidate-text words).
std::string_view to_text(TcpType type);

// Exactly "active", "passive" or "so"; any other word, other letter cases included, is Unspecified.
TcpType tcp_type_from(std::string_view word);

}  // namespace zv::ice
