#pragma once
// The update state the manager publishes and the settings window, the main window and the tray menu draw: one
// case at a time, with what that case shows.
#include <cstdint>
#include <variant>

#include <QDateTime>
#include <QString>

#include "app/update/update_offer.hpp"

namespace zv::app::update {

// How this build gets its updates.
enum class UpdateRoute {
  // No update host or no release key built in: its packager or its user updates it, and nothing is checked.
  none,
  // Checked, downloaded, verified and installed by the program.
  inApp,
  // Installed by the system's package manager, whose files the program leaves alone: checked, and a newer release
  // is offered with a link to its package.
  packageManager,
};

namespace states {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Checking {
  bool operator==(const Checking&) const = default;
};
struct UpToDate {
  QDateTime checkedAt;
  bool operator==(const UpToDate&) const = default;
};
struct Available {
  ZVAvailableUpdateInfo info;
  bool operator==(const Available&) const = default;
};
struct Downloading {
  ZVAvailableUpdateInfo info;
  double progress = 0;  // 0 to 1
  std::int64_t receivedBytes = 0;
  std::int64_t totalBytes = 0;
  bool operator==(const Downloading&) const = default;
};
struct Verifying {
  ZVAvailableUpdateInfo info;
  bool operator==(const Verifying&) const = default;
};
struct Installing {
  ZVAvailableUpdateInfo info;
  bool operator==(const Installing&) const = default;
};
// The bundle is verified and shown to the user for a manual installation.
struct OpenedInstaller {
  ZVAvailableUpdateInfo info;
  QString message;
  bool operator==(const OpenedInstaller&) const = default;
};
struct Failed {
  QString message;
  bool operator==(const Failed&) const = default;
};
}  // namespace states

using ZVAppUpdateState = std::variant<states::Idle, states::Checking, states::UpToDate, states::Available,
                                      states::Downloading, states::Verifying, states::Installing,
                                      states::OpenedInstaller, states::Failed>;

// Checking, downloading, verifying or installing: no second check or download starts.
bool isBusy(const ZVAppUpdateState& state);

}  // namespace zv::app::update
