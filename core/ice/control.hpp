#pragma once
// The agent's role and the STUN attributes that carry it with the tie-breaker in every connectivity check,
// with the other ICE check attributes (RFC 8445).
#include <cstdint>
#include <string_view>

#include "core/stun/attributes.hpp"

namespace zv::ice {

enum class Role : std::uint8_t { Controlling = 0, Controlled = 1, Unspecified = 2 };

// "controlling", "controlled", "unspecified".
std::string_view to_text(Role role);

// The random 64-bit number an agent sends with its role.
using TieBreaker = std::uint64_t;

// ICE-CONTROLLING (0x802A) and ICE-CONTROLLED (0x8029): the tie-breaker as 8 bytes, most significant first.
using AttrControlling = stun::IceControlling;
using AttrControlled = stun::IceControlled;
// PRIORITY (0x0024) and USE-CANDIDATE (0x0025).
using PriorityAttr = stun::Priority;
using UseCandidateAttr = stun::UseCandidate;

// A role with its tie-breaker: written as ICE-CONTROLLING when controlling, else as ICE-CONTROLLED.
struct AttrControl {
  Role role = Role::Controlling;
  TieBreaker tie_breaker = 0;

  stun::Status add_to(stun::Message& message) const;
};

// Presence only: the tie-breaker is not read.
bool has_controlling(const stun::Message& message);
bool has_controlled(const stun::Message& message);

}  // namespace zv::ice
