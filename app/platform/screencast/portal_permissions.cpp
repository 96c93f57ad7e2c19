#include "app/platform/screencast/portal_permissions.hpp"

#include "app/platform/screencast/portal_session.hpp"

namespace zv::app::platform {

bool PortalPermissionProbe::screenCaptureGranted() {
  const auto offer = portalOffer();
  return offer && offer->screenCastVersion > 0 && !grants_->restoreToken(PortalGrant::screenCast).empty();
}

bool PortalPermissionProbe::inputControlGranted() {
  const auto offer = portalOffer();
  if (!offer || offer->remoteDesktopVersion == 0 || !offer->keyboardAndPointer) return false;
  return !offer->remoteDesktopPersists() || !grants_->restoreToken(PortalGrant::remoteDesktop).empty();
}

bool PortalPermissionProbe::displayReachable() {
  const auto offer = portalOffer();
  return offer && offer->screenCastVersion > 0;
}

void PortalPermissionProbe::forgetGrants() {
  grants_->keep(PortalGrant::screenCast, {});
  grants_->keep(PortalGrant::remoteDesktop, {});
}

PortalPermissionHelp::~PortalPermissionHelp() {
  // A dialog still waiting is withdrawn.
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void PortalPermissionHelp::openScreenCaptureHelp() {
  const auto offer = portalOffer();
  if (!offer || offer->screenCastVersion == 0) {
    pages_->openScreenCaptureHelp();
    return;
  }
  request(false);
}

void PortalPermissionHelp::openInputControlHelp() {
  const auto offer = portalOffer();
  // A grant the portal cannot keep is asked for at each session: nothing to ask now.
  if (!offer || !offer->remoteDesktopPersists()) {
    pages_->openInputControlHelp();
    return;
  }
  request(true);
}

void PortalPermissionHelp::request(bool withInput) {
  if (running_.exchange(true)) return;
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this, withInput](std::stop_token stop) {
    const auto grant = withInput ? PortalGrant::remoteDesktop : PortalGrant::screenCast;
    auto session = PortalSession::start(
        {.withInput = withInput, .restoreToken = grants_->restoreToken(grant), .stop = std::move(stop)});
    if (session && !(*session)->restoreToken().empty()) grants_->keep(grant, (*session)->restoreToken());
    running_ = false;
  });
}

}  // namespace zv::app::platform
