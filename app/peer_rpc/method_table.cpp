#include "app/peer_rpc/method_table.hpp"

#include <array>

namespace zv::app::peer_rpc {
namespace {

template <class M>
constexpr MethodRow row(const M& m) {
  return {m.name, m.kind, m.policy};
}

using namespace methods;

// The lock state's query shares the notice's row.
constexpr std::array kRows{
    row(desktopSnapshot),    row(diagInfo),         row(fsList),        row(fsMkdir),
    row(fsDownload),         row(fsDownloadChunk),  row(fsUpload),      row(fsUploadChunk),
    row(termExec),           row(powerAction),      row(displayList),   row(displaySelect),
    row(windowList),         row(windowAdaptPortrait), row(windowFocus), row(windowRestoreDesktop),
    row(streamSetQuality),   row(streamSetAudio),   row(taskWatchStart), row(screenLockState),
    row(windowStateChanged), row(liveActivityUpdate), row(settingsVoiceUpdated),
};

bool is(std::string_view name, const QString& method) {
  return method == QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
}

// "fs." of "fs.list"; none without a dot or with nothing after it.
std::string_view domainOf(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos || dot + 1 == name.size() ? std::string_view{} : name.substr(0, dot + 1);
}

}  // namespace

std::optional<TextObject> TextObject::fromJson(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  for (const auto& member : *o) {
    if (!member.value().is_string()) return std::nullopt;
  }
  return TextObject{};
}

std::span<const MethodRow> allMethods() { return kRows; }

bool isNotice(const QString& method) {
  for (const auto& r : kRows) {
    if (r.kind == MethodKind::notice && is(r.name, method)) return true;
  }
  return false;
}

CallerPolicy callerPolicyOf(const QString& method) {
  for (const auto& r : kRows) {
    if (r.kind == MethodKind::call && is(r.name, method)) return r.policy;
  }
  const QByteArray name = method.toUtf8();
  const std::string_view domain = domainOf(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
  if (!domain.empty()) {
    for (const auto& r : kRows) {
      if (r.kind == MethodKind::call && domainOf(r.name) == domain) return r.policy;
    }
  }
  return CallerPolicy::anyDevice;
}

}  // namespace zv::app::peer_rpc
