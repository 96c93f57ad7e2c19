#include "app/host/host_rpc_router.hpp"

namespace zv::app::host {
namespace {

using Level = bridge::ZVDebugLogEntry::Level;

const char* const kControlOffText = "对方电脑当前已关闭「允许远控」开关";

bool matches(std::string_view row, const QString& method) {
  const QLatin1String key(row.data(), static_cast<qsizetype>(row.size()));
  return row.ends_with('.') ? method.startsWith(key) && method.size() > key.size() : method == key;
}

}  // namespace

HostRpcRouter::HostRpcRouter(bridge::ZVCoreService* core, HostCallerGate& gate, std::function<bool()> sessionActive,
                             std::vector<HostRpcRoute> routes)
    : core_(core), gate_(gate), sessionActive_(std::move(sessionActive)), routes_(std::move(routes)) {}

const HostRpcRoute* HostRpcRouter::find(const QString& method) const {
  for (const auto& r : routes_) {
    if (matches(r.method, method)) return &r;
  }
  return nullptr;
}

QCoro::Task<host_tools::HostToolReply> HostRpcRouter::route(QString callerDeviceId, QString callerName,
                                                             QString method, QByteArray paramsJson) {
  // Also the methods nobody serves: with remote control off the host answers nothing else.
  if (!core_ || !core_->preferences.allowHostControl().get()) {
    if (core_) {
      core_->inbox.appendLog(Level::warn, QStringLiteral("已拦截来自「") + HostCallerGate::loggedText(callerName) +
                                              QStringLiteral("」的远控请求 (") + HostCallerGate::loggedText(method) +
                                              QStringLiteral(")：本机已关闭允许远控"));
    }
    co_return host_tools::errorReply(QString::fromUtf8(kControlOffText));
  }
  core_->inbox.appendLog(Level::rpc, QStringLiteral("收到来自「") + HostCallerGate::loggedText(callerName) +
                                         QStringLiteral("」的工具请求: ") + HostCallerGate::loggedText(method));
  const CallerPolicy policy = peer_rpc::callerPolicyOf(method);
  if (auto refusal = gate_.admit(callerDeviceId, callerName, method, policy, sessionActive_())) {
    co_return host_tools::errorReply(*refusal);
  }
  const HostRpcRoute* row = find(method);
  if (!row) co_return host_tools::unknownMethodReply(method);
  host_tools::HostToolRequest request{callerDeviceId, method, std::move(paramsJson),
                                      core_->hostSession.activeHostCaller.get()};
  auto served = row->handler->handle(std::move(request));
  co_return co_await std::move(served);
}

}  // namespace zv::app::host
