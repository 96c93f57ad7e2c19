#pragma once
// Small builders for the session module's tests.
#include <cstdint>
#include <string>

#include "core/ice/candidate/candidate.hpp"

namespace zv::rtc_session::test {

struct Side {
  ice::CandidateType type = ice::CandidateType::Host;
  std::uint32_t priority = 0;
  std::string address;
};

inline ice::CandidatePtr candidate(const Side& side) {
  ice::Candidate::Init init;
  init.network_type = ice::NetworkType::Udp4;
  init.candidate_type = side.type;
  init.component = 1;
  init.address = side.address;
  init.port = 50000;
  init.preset_priority = side.priority;
  return std::make_shared<ice::Candidate>(std::move(init));
}

}  // namespace zv::rtc_session::test
