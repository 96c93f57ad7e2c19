#pragma once
// The host's replies to the peer's requests: (ok, JSON text); a refusal is an object with the single key
// "error", built with the JSON library so that any text stays valid JSON.
#include <boost/json/object.hpp>

#include "app/host/host_controller.hpp"
#include "app/support/json.hpp"

namespace zv::app::host {

inline QString jsonText(const boost::json::value& v) { return QString::fromUtf8(support::json::serialize(v)); }

inline HostController::HostRpcReply errorReply(const QString& text) {
  boost::json::object o;
  o["error"] = support::json::toJsonString(text);
  return {false, jsonText(o)};
}

inline HostController::HostRpcReply okReply() { return {true, QStringLiteral("{\"ok\":true}")}; }

}  // namespace zv::app::host
