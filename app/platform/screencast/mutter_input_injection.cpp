#include "app/platform/screencast/mutter_input_injection.hpp"

namespace zv::app::platform {

std::expected<std::unique_ptr<MutterInputInjection>, std::string> MutterInputInjection::open(
    std::shared_ptr<CastCursor> cursor) {
  if (!mutterOffersScreenCast()) return std::unexpected("the compositor offers no remote-desktop interface");
  return std::unique_ptr<MutterInputInjection>(new MutterInputInjection(std::move(cursor)));
}

std::optional<MutterInputInjection::Started> MutterInputInjection::startSession() {
  auto monitors = mutterMonitors();
  if (!monitors) return std::nullopt;
  std::vector<std::string> connectors;
  Started started;
  for (const auto& m : *monitors) {
    connectors.push_back(m.connector);
    started.frames.push_back(m.frame);
  }
  auto session = MutterSession::start(connectors, true, MutterSession::Cursor::Hidden);
  if (!session) return std::nullopt;
  started.session = std::move(*session);
  return started;
}

}  // namespace zv::app::platform
