#pragma once
// The update manager as the update card and the settings window reach it: its published state and offer, the
// check, the download and its cancellation, and the running build's version. ManagerUpdateSource forwards to the
// program's one manager; a test scripts the states instead.
#include "app/bridge/app_version.hpp"
#include "app/support/property.hpp"
#include "app/update/update_manager.hpp"

namespace zv::app::settings {

class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  virtual const support::Property<update::ZVAppUpdateState>& state() const = 0;
  virtual const support::Property<std::optional<update::ZVAvailableUpdateInfo>>& latestAvailable() const = 0;
  virtual update::UpdateRoute route() const = 0;
  virtual void checkForUpdates(bool silent) = 0;
  virtual void startUpdate() = 0;
  virtual void cancelDownload() = 0;
  virtual void openPackage() = 0;
  // The running build's version as the card's badge shows it.
  QString versionLabel() const { return bridge::ZVAppVersion::detailedLabel(); }
};

class ManagerUpdateSource final : public UpdateSource {
 public:
  explicit ManagerUpdateSource(update::ZVAppUpdateManager& manager) : manager_(manager) {}
  const support::Property<update::ZVAppUpdateState>& state() const override { return manager_.state(); }
  const support::Property<std::optional<update::ZVAvailableUpdateInfo>>& latestAvailable() const override {
    return manager_.latestAvailable();
  }
  update::UpdateRoute route() const override { return manager_.route(); }
  // The manager owns the check; its state shows the progress and the result.
  void checkForUpdates(bool silent) override { manager_.checkForUpdates(silent); }
  void startUpdate() override { manager_.startUpdate(); }
  void cancelDownload() override { manager_.cancelDownload(); }
  void openPackage() override { manager_.openPackage(); }

 private:
  update::ZVAppUpdateManager& manager_;
};

}  // namespace zv::app::settings
