#pragma once
// The TURN attributes (RFC 8656 section 18) and methods, as values for the STUN codec's Message::build and
// get_from.
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/stun/attributes.hpp"

namespace zv::turn::proto {

inline constexpr stun::AttrType kChannelNumber{0x000C};
inline constexpr stun::AttrType kLifetime{0x000D};
inline constexpr stun::AttrType kXorPeerAddress{0x0012};
inline constexpr stun::AttrType kData{0x0013};
inline constexpr stun::AttrType kXorRelayedAddress{0x0016};
inline constexpr stun::AttrType kRequestedTransport{0x0019};

inline constexpr stun::Method kMethodAllocate{0x003};
inline constexpr stun::Method kMethodRefresh{0x004};
inline constexpr stun::Method kMethodSend{0x006};
inline constexpr stun::Method kMethodData{0x007};
inline constexpr stun::Method kMethodCreatePermission{0x008};
inline constexpr stun::Method kMethodChannelBind{0x009};

inline constexpr std::uint16_t kCodeForbidden = 403;
inline constexpr std::uint16_t kCodeAllocationMismatch = 437;

inline constexpr std::uint8_t kProtoUdp = 17;

// REQUESTED-TRANSPORT: the protocol number and three reserved zero bytes.
struct RequestedTransport {
  std::uint8_t protocol = kProtoUdp;
  stun::Status add_to(stun::Message& message) const;
};

using RelayedAddress = stun::XorAddressAttribute<kXorRelayedAddress>;
using PeerAddress = stun::XorAddressAttribute<kXorPeerAddress>;

// DATA: the bytes unchanged, of any length.
struct Data {
  std::vector<std::uint8_t> bytes;
  stun::Status add_to(stun::Message& message) const;
  static stun::Result<Data> get_from(const stun::Message& message);
};

// LIFETIME: whole seconds as 32 bits; fractions of a second are dropped on writing.
struct Lifetime {
  std::chrono::milliseconds duration{0};
  stun::Status add_to(stun::Message& message) const;
  // Exactly 4 bytes, else ErrAttributeSizeInvalid.
  static stun::Result<Lifetime> get_from(const stun::Message& message);
};

// CHANNEL-NUMBER: the number and two reserved zero bytes.
struct ChannelNumber {
  std::uint16_t number = 0;
  stun::Status add_to(stun::Message& message) const;
};

}  // namespace zv::turn::proto
