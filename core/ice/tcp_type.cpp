#include "core/ice/tcp_type.hpp"

namespace zv::ice {

std::string_view to_text(TcpType type) {
  switch (type) {
    case TcpType::Unspecified: return "unspecified";
    case TcpType::Active: return "active";
    case TcpType::Passive: return "passive";
    case TcpType::SimultaneousOpen: return "so";
  }
  return "unspecified";
}

TcpType tcp_type_from(std::string_view word) {
  if (word == "active") return TcpType::Active;
  if (word == "passive") return TcpType::Passive;
  if (word == "so") return TcpType::SimultaneousOpen;
  return TcpType::Unspecified;
}

}  // namespace zv::ice
