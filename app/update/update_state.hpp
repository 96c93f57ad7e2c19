#pragma once
// The update state the manager publishes and the settings window, the main window and the tray menu draw: one
// case at a time, with what that case shows.
#include <cstdint>
#include <variant>

#include <QDateTime>
#include <QString>

#include "app/update/update_offer.hpp"

namespace zv::app::update {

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
