#include "core/ice/state.hpp"

namespace zv::ice {

std::string_view to_text(ConnectionState state) {
  switch (state) {
    case ConnectionState::Unspecified: return "Unspecified";
    case ConnectionState::New: return "New";
    case ConnectionState::Checking: return "Checking";
    case ConnectionState::Connected: return "Connected";
    case ConnectionState::Completed: return "Completed";
    case ConnectionState::Failed: return "Failed";
    case ConnectionState::Disconnected: return "Disconnected";
    case ConnectionState::Closed: return "Closed";
  }
  return "Unspecified";
}

std::string_view to_text(GatheringState state) {
  switch (state) {
    case GatheringState::Unspecified: return "unspecified";
    case GatheringState::New: return "new";
    case GatheringState::Gathering: return "gathering";
    case GatheringState::Complete: return "complete";
  }
  return "unspecified";
}

}  // namespace zv::ice
