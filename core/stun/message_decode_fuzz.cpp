// Decodes arbitrary bytes as a STUN message and reads every typed attribute and check from it.
#include <cstdint>
#include <cstdlib>

#include "core/stun/stun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::stun;
  const std::span<const std::uint8_t> bytes(data, size);
  auto message = Message::decode(bytes);
  if (!message) return 0;
  if (!std::equal(bytes.begin(), bytes.end(), message->raw().begin(), message->raw().end())) std::abort();
  (void)Username::get_from(*message);
  (void)Realm::get_from(*message);
  (void)Nonce::get_from(*message);
  (void)Software::get_from(*message);
  (void)Priority::get_from(*message);
  (void)IceControlling::get_from(*message);
  (void)IceControlled::get_from(*message);
  (void)UseCandidate::is_set(*message);
  (void)XorMappedAddress::get_from(*message);
  (void)ErrorCode::get_from(*message);
  (void)MessageIntegrity::short_term("VOkJxbRl1RmTxUk/WvJxBt").check(*message);
  (void)Fingerprint::check(*message);
  (void)message->text();
  // The lookups never see more attributes than the message holds.
  const auto effective = message->effective_attributes();
  if (effective.size() > message->attributes().size()) std::abort();
  return 0;
}
