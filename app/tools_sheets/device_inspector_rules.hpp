#pragma once
// What the device inspector decides from its state: the layout, whether the computer is asked for its running
// state, which rows that section shows, the uptime text, and the texts of failed calls.
#include <cstdint>
#include <variant>

#include <QString>

#include "app/account/account_actions.hpp"
#include "app/bridge/peer_rpc_error.hpp"
#include "app/bridge/remote_device_model.hpp"

namespace zv::app::tools_sheets {

// Computers ("macos", "windows", "linux" in any case) get the form, everything else the card.
enum class InspectorLayout { computer, card };
InspectorLayout layoutFor(const bridge::RemoteDeviceModel& record);

// An online host other than this machine: probed when the sheet shows, and given the running-state section.
bool probesRunningState(const bridge::RemoteDeviceModel& record, const QString& localDeviceId);

// The running-state section above its refresh button: the progress row while probing, else the last reply, else
// the last error; a reply hides a later error.
enum class ProbeRows { none, progress, reply, error };
ProbeRows probeRowsFor(bool isProbing, bool hasReply, bool hasError);

// Whole minutes, at least one: "<m> 分钟" below an hour, else "<h> 小时 <m> 分钟".
QString uptimeText(std::int64_t seconds);

// A failed peer call as the user reads it: the bridge's text without web addresses, never empty.
QString peerErrorText(const bridge::ZVPeerRpcError& error);
// A failed removal: the server's refusal or the transfer's failure.
QString removalErrorText(const std::variant<account::ServerRefusal, account::AppError>& failure);

}  // namespace zv::app::tools_sheets
