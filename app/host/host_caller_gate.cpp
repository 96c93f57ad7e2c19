#include "app/host/host_caller_gate.hpp"

#include <algorithm>

namespace zv::app::host {
namespace {

const char* const kNoSessionText = "当前没有进行中的远程会话";
const char* const kOtherCallerText = "该请求不是来自当前会话的控制端";
const char* const kNotTrustedText = "被控端未授权此设备使用远程工具";
constexpr qsizetype kLoggedChars = 80;

}  // namespace

QString HostCallerGate::loggedText(const QString& received) {
  // What a peer sent goes into the log on one line, shortened, with every invisible character written out.
  QString out;
  const QString text = received.left(kLoggedChars);
  for (const QChar c : text) {
    const auto category = c.category();
    if (c.isPrint() && category != QChar::Separator_Line && category != QChar::Separator_Paragraph) {
      out += c;
    } else {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
  }
  if (received.size() > kLoggedChars) out += QStringLiteral("...(+%1)").arg(received.size() - kLoggedChars);
  return out;
}

void HostCallerGate::sessionStarted(const QString& callerName) {
  std::lock_guard lock(lock_);
  sessionCallerName_ = callerName;
  boundCaller_.reset();
}

void HostCallerGate::sessionEnded() {
  std::lock_guard lock(lock_);
  sessionCallerName_.reset();
  boundCaller_.reset();
}

std::optional<QString> HostCallerGate::boundCaller() const {
  std::lock_guard lock(lock_);
  return boundCaller_;
}

std::optional<QString> HostCallerGate::admit(const QString& deviceId, const QString& name, const QString& method,
                                             CallerPolicy policy, bool sessionActive) {
  bool isSessionCaller = false;
  if (sessionActive) {
    std::lock_guard lock(lock_);
    // The session's caller is the device that started it: its name must match, and the first device that passes
    // is the only one served for the rest of the session.
    const bool sameName = !sessionCallerName_ || sessionCallerName_->isEmpty() || *sessionCallerName_ == name;
    const bool sameDevice = !boundCaller_ || *boundCaller_ == deviceId;
    isSessionCaller = !deviceId.isEmpty() && sameName && sameDevice;
    if (isSessionCaller) boundCaller_ = deviceId;
  }
  switch (policy) {
    case CallerPolicy::anyDevice:
      return std::nullopt;
    case CallerPolicy::sessionCaller:
      if (!sessionActive) return QString::fromUtf8(kNoSessionText);
      if (!isSessionCaller) return QString::fromUtf8(kOtherCallerText);
      return std::nullopt;
    case CallerPolicy::trustedTool:
      if (trustedForTools(deviceId)) return std::nullopt;
      if (core_) {
        core_->inbox.appendLog(bridge::ZVDebugLogEntry::Level::warn,
                         QStringLiteral("已拒绝「") + loggedText(name) + QStringLiteral("」的工具请求 (") + loggedText(method) +
                             QStringLiteral(")：该设备不在本账号的设备列表中"));
      }
      return QString::fromUtf8(kNotTrustedText);
  }
  return QString::fromUtf8(kNotTrustedText);
}

// A device of this account: the engine let its request through only over the end-to-end road, from the identity
// key it pinned for that device, so its id is the one the account's list names.
bool HostCallerGate::trustedForTools(const QString& deviceId) const {
  if (!core_ || deviceId.isEmpty()) return false;
  const auto& list = core_->directory.devices.get();
  return std::any_of(list.begin(), list.end(), [&](const bridge::RemoteDeviceModel& d) {
    return d.device_id.compare(deviceId, Qt::CaseInsensitive) == 0;
  });
}

}  // namespace zv::app::host
