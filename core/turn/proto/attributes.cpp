#include "core/turn/proto/attributes.hpp"

#include <array>

namespace zv::turn::proto {

stun::Status RequestedTransport::add_to(stun::Message& message) const {
  const std::array<std::uint8_t, 4> value = {protocol, 0, 0, 0};
  return message.add(kRequestedTransport, value);
}

stun::Status Data::add_to(stun::Message& message) const { return message.add(kData, bytes); }

stun::Result<Data> Data::get_from(const stun::Message& message) {
  auto value = message.get(kData);
  if (!value) return std::unexpected(value.error());
  return Data{std::vector<std::uint8_t>(value->begin(), value->end())};
}

stun::Status Lifetime::add_to(stun::Message& message) const {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return stun::UintAttribute<kLifetime, std::uint32_t>{static_cast<std::uint32_t>(seconds)}.add_to(message);
}

stun::Result<Lifetime> Lifetime::get_from(const stun::Message& message) {
  auto value = stun::UintAttribute<kLifetime, std::uint32_t>::get_from(message);
  if (!value) return std::unexpected(value.error());
  return Lifetime{std::chrono::seconds(value->value)};
}

stun::Status ChannelNumber::add_to(stun::Message& message) const {
  const std::array<std::uint8_t, 4> value = {static_cast<std::uint8_t>(number >> 8),
                                             static_cast<std::uint8_t>(number), 0, 0};
  return message.add(kChannelNumber, value);
}

}  // namespace zv::turn::proto
