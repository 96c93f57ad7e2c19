#include "app/host_tools/diagnostics_tool.hpp"

#include <time.h>

#include <QSysInfo>

#include "app/peer_rpc/method_table.hpp"

namespace zv::app::host_tools {
namespace {

std::int64_t uptimeSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace

const platform::CaptureDisplay* mainDisplay(const std::vector<platform::CaptureDisplay>& displays) {
  for (const auto& d : displays) {
    if (d.primary) return &d;
  }
  return displays.empty() ? nullptr : &displays.front();
}

QString screenSizeText(const std::vector<platform::CaptureDisplay>& displays) {
  const auto* main = mainDisplay(displays);
  const int w = main ? main->frame.width : 1920;
  const int h = main ? main->frame.height : 1080;
  return QString::number(w) + QChar(0x00D7) + QString::number(h);
}

QCoro::Task<HostToolReply> DiagnosticsTool::handle(HostToolRequest request) {
  if (!peer_rpc::methods::diagInfo.is(request.method)) co_return unknownMethodReply(request.method);
  peer_rpc::RemoteDiagInfoResponse info;
  // The probes are main-thread objects.
  info.screen_perm = settings_.permissions && settings_.permissions->screenCaptureGranted();
  info.accessibility_perm = settings_.permissions && settings_.permissions->inputControlGranted();
  info.active_caller = request.activeCaller;
  info.hostname = QSysInfo::machineHostName();
  if (info.hostname.isEmpty()) info.hostname = QStringLiteral("Mac");
  info.os_version = settings_.osVersion;
  info.arch = settings_.chipName.isEmpty() ? QStringLiteral("Apple Silicon") : settings_.chipName;
  info.uptime_sec = uptimeSeconds();
  auto size = work_.run(std::function<QString(std::stop_token)>([capture = settings_.capture](std::stop_token) {
    std::vector<platform::CaptureDisplay> displays;
    if (capture) {
      if (auto content = capture->shareableContent(true)) displays = std::move(content->displays);
    }
    return screenSizeText(displays);
  }));
  info.screen_size = (co_await std::move(size)).value_or(screenSizeText({}));
  co_return jsonReply(support::json::toJson(info));
}

}  // namespace zv::app::host_tools
