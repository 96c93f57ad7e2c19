#pragma once
// One tool of the host behind the request router: it serves the peer-RPC methods of its domain ("fs.", ...),
// and answers each with a success flag and one compact JSON text. Every failure is an error reply, the object
// with the single key "error" whose text the viewer's user reads.
#include <optional>

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <boost/json/value.hpp>

#include "app/peer_rpc/peer_rpc_reply.hpp"

namespace zv::app::host_tools {

using HostToolReply = peer_rpc::Reply;

struct HostToolRequest {
  QString callerDeviceId;
  QString method;
  QByteArray params;
  // The name of the device that controls this host now; none without a host session.
  std::optional<QString> activeCaller;
};

class HostToolHandler {
 public:
  virtual ~HostToolHandler() = default;
  // Main thread. A method of the domain that the tool does not know gets unknownMethodReply().
  virtual QCoro::Task<HostToolReply> handle(HostToolRequest request) = 0;
  // Main thread: the host ends. Work the tool runs stops, what it keeps for later requests goes, and requests
  // still waiting are answered with toolStopped().
  virtual void close() {}
};

// Compact JSON text of a value, UTF-8.
QByteArray jsonText(const boost::json::value& value);
HostToolReply jsonReply(const boost::json::value& value);
// Built with the JSON writer, so that any text stays valid JSON.
HostToolReply errorReply(const QString& message);
HostToolReply okReply();
// "未知远程工具指令: " and the method as received.
HostToolReply unknownMethodReply(const QString& method);

}  // namespace zv::app::host_tools
