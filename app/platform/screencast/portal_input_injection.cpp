#include "app/platform/screencast/portal_input_injection.hpp"

namespace zv::app::platform {

std::expected<std::unique_ptr<PortalInputInjection>, std::string> PortalInputInjection::open(
    std::shared_ptr<PortalGrants> grants, std::shared_ptr<CastCursor> cursor) {
  const auto offer = portalOffer();
  if (!offer || offer->remoteDesktopVersion == 0 || !offer->keyboardAndPointer)
    return std::unexpected("the desktop's portal offers no remote control of keyboard and pointer");
  return std::unique_ptr<PortalInputInjection>(new PortalInputInjection(std::move(grants), std::move(cursor)));
}

std::optional<PortalInputInjection::Started> PortalInputInjection::startSession() {
  if (refused_ && std::chrono::steady_clock::now() - refusedAt_ < kAskAgainAfter) return std::nullopt;
  auto session = PortalSession::start({.withInput = true, .restoreToken = grants_->restoreToken(PortalGrant::remoteDesktop)});
  if (!session) {
    refused_ = true;
    refusedAt_ = std::chrono::steady_clock::now();
    if (session.error().refused) grants_->keep(PortalGrant::remoteDesktop, {});
    return std::nullopt;
  }
  refused_ = false;
  if (!(*session)->restoreToken().empty()) grants_->keep(PortalGrant::remoteDesktop, (*session)->restoreToken());
  Started started;
  for (const auto& stream : (*session)->streams()) started.frames.push_back(stream.frame);
  started.session = std::move(*session);
  return started;
}

}  // namespace zv::app::platform
