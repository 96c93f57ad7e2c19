#pragma once
// Input posted through the desktop portal's remote desktop: one session (keyboard and pointer, around a cast of
// the monitor the user shares, on which positions are given), asked for at the first input. Where the portal
// keeps the grant (version 2 and later) its restore token lets later sessions start without asking; an older
// portal asks at every session. After a refusal it asks again only after a pause, so that the viewer's every
// motion does not raise a dialog.
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "app/platform/screencast/cast_input_injection.hpp"
#include "app/platform/screencast/portal_grants.hpp"
#include "app/platform/screencast/portal_session.hpp"

namespace zv::app::platform {

class PortalInputInjection : public CastInputInjection<PortalSession> {
 public:
  static constexpr std::chrono::seconds kAskAgainAfter{30};
  // cursor: where a running cast saw the cursor last; none: the position cannot be asked.
  static std::expected<std::unique_ptr<PortalInputInjection>, std::string> open(std::shared_ptr<PortalGrants> grants,
                                                                               std::shared_ptr<CastCursor> cursor = {});

 private:
  PortalInputInjection(std::shared_ptr<PortalGrants> grants, std::shared_ptr<CastCursor> cursor)
      : CastInputInjection(std::move(cursor)), grants_(std::move(grants)) {}
  std::optional<Started> startSession() override;

  std::shared_ptr<PortalGrants> grants_;
  std::chrono::steady_clock::time_point refusedAt_{};
  bool refused_ = false;
};

}  // namespace zv::app::platform
