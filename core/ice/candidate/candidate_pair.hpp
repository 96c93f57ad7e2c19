#pragma once
// A local and a remote candidate that the checks probe together.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/ice/candidate/candidate.hpp"

namespace zv::ice {

enum class CandidatePairState : std::uint8_t { Unspecified = 0, Waiting = 1, InProgress = 2, Failed = 3, Succeeded = 4 };

// "unspecified", "waiting", "in-progress", "failed", "succeeded".
std::string_view to_text(CandidatePairState state);

struct CandidatePair {
  CandidatePair(CandidatePtr local, CandidatePtr remote, bool controlling)
      : local(std::move(local)), remote(std::move(remote)), controlling(controlling) {}

  const CandidatePtr local;
  const CandidatePtr remote;
  std::atomic<bool> controlling;
  std::atomic<CandidatePairState> state{CandidatePairState::Waiting};
  std::atomic<bool> nominated{false};
  std::atomic<std::uint16_t> request_count{0};
  std::atomic<std::uint16_t> probe_count{0};
  std::atomic<std::uint64_t> last_check_ms{0};
  std::atomic<std::uint64_t> last_nomination_ms{0};
  std::atomic<std::uint8_t> nomination_count{0};
  std::atomic<bool> pinholes_sprayed{false};

  // RFC 8445 section 6.1.2.3 with G the controlling side's priority and D the controlled side's:
  // (2^32 - 1) * min(G, D) + 2 * max(G, D) + (G > D ? 1 : 0), which never overflows 64 bits.
  std::uint64_t priority() const;

  // Either candidate is a relay candidate: the pair's traffic passes through a relay server.
  bool is_relayed() const;

  // "prio P (local, prio L) <local> <-> <remote> (remote, prio R)".
  std::string text() const;

  // Local candidates equal and remote candidates equal.
  bool operator==(const CandidatePair& other) const;
};

using CandidatePairPtr = std::shared_ptr<CandidatePair>;

}  // namespace zv::ice
