#pragma once
// The agent's connection and gathering states.
#include <cstdint>
#include <string_view>

namespace zv::ice {

enum class ConnectionState : std::uint8_t {
  Unspecified = 0,
  New = 1,
  Checking = 2,
  Connected = 3,
  Completed = 4,
  Failed = 5,
  Disconnected = 6,
  Closed = 7,
};

enum class GatheringState : std::uint8_t { Unspecified = 0, New = 1, Gathering = 2, Complete = 3 };

// Capitalised: "Unspecified", "New", "Checking", "Connected", "Completed", "Failed", "Disconnected", "Closed".
std::string_view to_text(ConnectionState state);
// Lower case: "unspecified", "new", "gathering", "complete".
std::string_view to_text(GatheringState state);

}  // namespace zv::ice
