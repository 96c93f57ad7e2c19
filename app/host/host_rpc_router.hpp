#pragma once
// The host's requests from its peers, after the engine bridge, and the one place that admits them: the
// remote-control switch, then the caller gate with the method's policy from the peer-RPC table, then the handler of
// the method's row. A row names a method exactly, or a domain by its prefix ending in "." ("fs."); the first row
// that matches serves. A method no row names gets the unknown-method reply.
#include <string_view>
#include <vector>

#include <QString>

#include <QCoro/QCoroTask>

#include "app/bridge/core_service.hpp"
#include "app/host/host_caller_gate.hpp"
#include "app/host_tools/host_tool_handler.hpp"

namespace zv::app::host {

struct HostRpcRoute {
  std::string_view method;  // "display.list", or "fs." for the whole domain
  host_tools::HostToolHandler* handler;
};

class HostRpcRouter {
 public:
  // core must outlive the router; sessionActive tells whether a host session runs (any thread).
  HostRpcRouter(bridge::ZVCoreService* core, HostCallerGate& gate, std::function<bool()> sessionActive,
                std::vector<HostRpcRoute> routes);

  // Main thread. The handlers must outlive the call. The body is not looked at before the gate has let the
  // caller through.
  QCoro::Task<host_tools::HostToolReply> route(QString callerDeviceId, QString callerName, QString method,
                                               QByteArray paramsJson);
  // The row that serves method, if any.
  const HostRpcRoute* find(const QString& method) const;

 private:
  bridge::ZVCoreService* core_;
  HostCallerGate& gate_;
  std::function<bool()> sessionActive_;
  std::vector<HostRpcRoute> routes_;
};

}  // namespace zv::app::host
