#include "app/settings/update_card_view.hpp"

#include <algorithm>
#include <cmath>

#include "app/settings/settings_texts.hpp"
#include "app/update/update_offer.hpp"

namespace zv::app::settings {

namespace states = update::states;

namespace {
// The manager keeps the value between 0 and 1; anything else shows as its nearest end.
double clampedProgress(double progress) { return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0; }
}  // namespace

UpdateCardView updateCardView(const update::ZVAppUpdateState& state, bool hasOffer, update::UpdateRoute route) {
  UpdateCardView v;
  if (route == update::UpdateRoute::none) {
    v.header = UpdateHeaderControl::none;
    v.body = UpdateBodyKind::noUpdateService;
    v.text = texts::noUpdateService();
    return v;
  }
  const bool packaged = route == update::UpdateRoute::packageManager;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, states::Checking>) {
          v.header = UpdateHeaderControl::checkingRow;
        } else if constexpr (std::is_same_v<S, states::UpToDate>) {
          v.body = UpdateBodyKind::upToDate;
          v.text = texts::upToDate();
        } else if constexpr (std::is_same_v<S, states::Available>) {
          v.body = UpdateBodyKind::offer;
          v.text = texts::updateFound(s.info.displayTag());
          v.sizeLabel = s.info.sizeLabel;
          v.notes = s.info.notes;
          if (packaged) {
            v.packageHint = texts::packageManagedHint();
            v.packageLink = s.info.packageURL;
          }
        } else if constexpr (std::is_same_v<S, states::Downloading>) {
          v.header = UpdateHeaderControl::cancelDownloadButton;
          v.body = UpdateBodyKind::downloading;
          v.text = texts::downloading(s.info.displayTag());
          v.progressText = downloadProgressText(s.progress, s.receivedBytes, s.totalBytes);
          v.progress = clampedProgress(s.progress);
        } else if constexpr (std::is_same_v<S, states::Verifying>) {
          v.header = UpdateHeaderControl::spinner;
          v.body = UpdateBodyKind::verifying;
          v.text = texts::verifying(s.info.displayTag());
        } else if constexpr (std::is_same_v<S, states::Installing>) {
          v.header = UpdateHeaderControl::spinner;
          v.body = UpdateBodyKind::installing;
          v.text = texts::installing(s.info.displayTag());
        } else if constexpr (std::is_same_v<S, states::OpenedInstaller>) {
          v.body = UpdateBodyKind::openedInstaller;
          v.text = s.message;
        } else if constexpr (std::is_same_v<S, states::Failed>) {
          v.body = UpdateBodyKind::failed;
          v.text = s.message;
          v.showRetry = hasOffer && !packaged;
        }
      },
      state);
  return v;
}

QString byteCountText(std::int64_t bytes) {
  return bytes < 1 ? texts::zeroMegabytes() : update::byteCountLabel(bytes);
}

QString downloadProgressText(double progress, std::int64_t receivedBytes, std::int64_t totalBytes) {
  const auto percent = static_cast<int>(std::trunc(clampedProgress(progress) * 100));
  return QString::number(percent) + QStringLiteral("% · ") + byteCountText(receivedBytes) + QStringLiteral(" / ") +
         byteCountText(totalBytes);
}

}  // namespace zv::app::settings
