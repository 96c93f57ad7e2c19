#pragma once
// Two devices for the end-to-end fuzz targets: fixed identities, managers that have agreed one channel, and
// managers that share a channel made without the agreement (for targets that need a fresh channel per input).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/rpc/e2ee/rpc_e2ee_manager.hpp"
#include "core/runtime/base64.hpp"

namespace zv::e2ee::testing {

inline const Uuid kInitiator = *Uuid::parse("11111111-2222-4333-8444-555555555555");
inline const Uuid kResponder = *Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

inline std::shared_ptr<DeviceIdentity> fixed_identity(std::uint8_t first) {
  auto identity = *DeviceIdentity::new_random();
  std::vector<std::uint8_t> seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(first + i);
  (void)identity->set_seed_and_pins(base64::encode(seed), "");
  return identity;
}

// The two fixed identities, made once a process (making a key pair costs more than most inputs). The key exchange
// pins each device's key in the other's identity: AgreedPair clears those pins for every input.
inline const std::shared_ptr<DeviceIdentity>& shared_identity(std::uint8_t first) {
  static const auto initiator_identity = fixed_identity(1);
  static const auto responder_identity = fixed_identity(60);
  return first == 1 ? initiator_identity : responder_identity;
}

struct AgreedPair {
  std::shared_ptr<RpcE2eeManager> initiator = RpcE2eeManager::create(unpinned(1, kResponder));
  std::shared_ptr<RpcE2eeManager> responder = RpcE2eeManager::create(unpinned(60, kInitiator));

  // Runs one exchange from the initiator to the responder; false when it did not complete.
  bool agree() {
    auto init = initiator->start_kx_init(kInitiator, kResponder, KxWaiter::create());
    if (!init) return false;
    auto answer = responder->handle_kx_init(kInitiator, kResponder, init->second);
    if (!answer) return false;
    auto done = initiator->handle_kx_reply(kResponder, init->first, true, answer->resp_json);
    return std::holds_alternative<kx_outcome::Completed>(done);
  }

 private:
  static std::shared_ptr<DeviceIdentity> unpinned(std::uint8_t first, const Uuid& peer) {
    const auto& identity = shared_identity(first);
    identity->clear_pinned_peer(peer);
    return identity;
  }
};

// New managers of the two fixed devices and one new channel between them, derived from a fixed secret as the
// agreement would derive it: the same channel state for every input, without the agreement's cost.
struct ChannelPair {
  // Nothing on the envelope path changes the identities.
  std::shared_ptr<RpcE2eeManager> initiator = RpcE2eeManager::create(shared_identity(1));
  std::shared_ptr<RpcE2eeManager> responder = RpcE2eeManager::create(shared_identity(60));
  std::shared_ptr<RpcCipherChannel> channel;  // the initiator's side

  ChannelPair() {
    const KxContext kx{*Uuid::parse("99999999-8888-4777-8666-555555555555"), kInitiator, kResponder,
                       base64::encode(crypto::Bytes32{1}), base64::encode(crypto::Bytes32{2})};
    const crypto::Bytes32 secret{3};
    channel = initiator->insert_channel(kResponder, *RpcCipherChannel::derive(secret, kx, true));
    (void)responder->insert_channel(kInitiator, *RpcCipherChannel::derive(secret, kx, false));
  }
};

}  // namespace zv::e2ee::testing
