#pragma once
// Input posted on GNOME through its compositor's own remote-desktop interface: one remote-desktop session that
// records every monitor. It asks nobody: the host's switches are the user's consent.
#include <expected>
#include <memory>
#include <string>

#include "app/platform/screencast/cast_input_injection.hpp"
#include "app/platform/screencast/mutter_session.hpp"

namespace zv::app::platform {

class MutterInputInjection : public CastInputInjection<MutterSession> {
 public:
  // cursor: where a running cast saw the cursor last; none: the position cannot be asked.
  static std::expected<std::unique_ptr<MutterInputInjection>, std::string> open(std::shared_ptr<CastCursor> cursor = {});

 private:
  explicit MutterInputInjection(std::shared_ptr<CastCursor> cursor) : CastInputInjection(std::move(cursor)) {}
  std::optional<Started> startSession() override;
};

}  // namespace zv::app::platform
