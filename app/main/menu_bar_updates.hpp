#pragma once
// The update manager as the tray menu reaches it: the offer it knows of, and a check the user asked for.
#include "app/shell/menu_bar_menu.hpp"
#include "app/update/update_manager.hpp"

namespace zv::app::shell {

class ManagerMenuBarUpdates final : public MenuBarUpdates {
 public:
  explicit ManagerMenuBarUpdates(update::ZVAppUpdateManager& manager) : manager_(manager) {}
  std::optional<KnownUpdate> knownUpdate() const override {
    const auto& latest = manager_.latestAvailable().get();
    if (!latest) return std::nullopt;
    return KnownUpdate{.version = latest->version, .build = latest->build};
  }
  bool hasUpdateService() const override { return manager_.route() != update::UpdateRoute::none; }
  // The manager owns the check; its state shows the progress and the result.
  void checkForUpdates() override { manager_.checkForUpdates(false); }

 private:
  update::ZVAppUpdateManager& manager_;
};

}  // namespace zv::app::shell
