#include "app/tools_sheets/device_inspector_rules.hpp"

#include "app/account/user_error_texts.hpp"
#include "app/bridge/user_texts.hpp"
#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {
namespace {

QString nonEmpty(const QString& text) {
  return text.isEmpty() ? texts::requestFailed() : text;
}

}  // namespace

InspectorLayout layoutFor(const bridge::RemoteDeviceModel& record) {
  return record.isDesktop() ? InspectorLayout::computer : InspectorLayout::card;
}

bool probesRunningState(const bridge::RemoteDeviceModel& record, const QString& localDeviceId) {
  return record.online && record.isControllableHost() && record.device_id != localDeviceId;
}

ProbeRows probeRowsFor(bool isProbing, bool hasReply, bool hasError) {
  if (isProbing) return ProbeRows::progress;
  if (hasReply) return ProbeRows::reply;
  return hasError ? ProbeRows::error : ProbeRows::none;
}

QString uptimeText(std::int64_t seconds) {
  const std::int64_t m = seconds >= 60 ? seconds / 60 : 1;
  if (m < 60) return texts::uptimeMinutes(m);
  return texts::uptimeHoursMinutes(m / 60, m % 60);
}

QString peerErrorText(const bridge::ZVPeerRpcError& error) {
  return nonEmpty(bridge::stripURLFragments(error.errorDescription()));
}

QString removalErrorText(const std::variant<account::ServerRefusal, account::AppError>& failure) {
  if (const auto* refusal = std::get_if<account::ServerRefusal>(&failure)) {
    return nonEmpty(bridge::stripURLFragments(refusal->message));
  }
  return account::friendlyUserError(std::get<account::AppError>(failure));
}

}  // namespace zv::app::tools_sheets
