#include "app/update/update_state.hpp"

namespace zv::app::update {

bool isBusy(const ZVAppUpdateState& state) {
  return std::holds_alternative<states::Checking>(state) || std::holds_alternative<states::Downloading>(state) ||
         std::holds_alternative<states::Verifying>(state) || std::holds_alternative<states::Installing>(state);
}

}  // namespace zv::app::update
