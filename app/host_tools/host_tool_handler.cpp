#include "app/host_tools/host_tool_handler.hpp"

#include <boost/json/object.hpp>

#include "app/host_tools/host_tool_texts.hpp"
#include "app/support/json.hpp"

namespace zv::app::host_tools {

QByteArray jsonText(const boost::json::value& value) { return support::json::serialize(value); }

HostToolReply jsonReply(const boost::json::value& value) { return {true, jsonText(value)}; }

HostToolReply errorReply(const QString& message) {
  boost::json::object o;
  o["error"] = support::json::toJsonString(message);
  return {false, jsonText(o)};
}

HostToolReply okReply() { return {true, QByteArrayLiteral("{\"ok\":true}")}; }

HostToolReply unknownMethodReply(const QString& method) { return errorReply(texts::unknownMethod() + method); }

}  // namespace zv::app::host_tools
