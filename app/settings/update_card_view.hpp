#pragma once
// What the update card shows for the update manager's state and offer: the header's trailing control, the body's
// kind with its texts, and the buttons it offers. Pure.
#include <cstdint>

#include <QString>
#include <QUrl>

#include "app/update/update_state.hpp"

namespace zv::app::settings {

enum class UpdateHeaderControl { none, checkButton, cancelDownloadButton, spinner, checkingRow };
enum class UpdateBodyKind {
  none, noUpdateService, upToDate, offer, downloading, verifying, installing, openedInstaller, failed
};

struct UpdateCardView {
  UpdateHeaderControl header = UpdateHeaderControl::checkButton;
  UpdateBodyKind body = UpdateBodyKind::none;
  // The body's main line: that the build has no update service, the offer's title, the download's, verification's or installation's line, the
  // installer's or the failure's message, "当前已是最新版本".
  QString text;
  // The offer's size label and notes (empty when none).
  QString sizeLabel;
  QString notes;
  // The download's progress text and bar value.
  QString progressText;
  double progress = 0;
  bool showRetry = false;
  // An offer to an installation the package manager owns: the hint in place of the update button, and the link
  // to the release's package (empty when the manifest names none).
  QString packageHint;
  QUrl packageLink;
  friend bool operator==(const UpdateCardView&, const UpdateCardView&) = default;
};

// A build without an update service says how it is updated and offers no check, which could only fail, whatever
// the state; one the package manager owns offers no download.
UpdateCardView updateCardView(const update::ZVAppUpdateState& state, bool hasOffer, update::UpdateRoute route);

// "99% · 1.2 MB / 12.5 MB": the percentage toward zero, then the two sizes ("0 MB" below one byte).
QString downloadProgressText(double progress, std::int64_t receivedBytes, std::int64_t totalBytes);
// A byte count in decimal kilobytes or megabytes; "0 MB" below 1.
QString byteCountText(std::int64_t bytes);

}  // namespace zv::app::settings
