#pragma once
// Texts across the C interface of the core.
//
// Into the core: CText makes the UTF-8 bytes of a text with a NUL after them, alive until the end of the full
// expression that makes it, so that every text of one call is valid while the call runs:
//   zv_node_send_peer_rpc(handle, CText(target), CText(requestId), CText(method), CText(payload));
// The core copies the texts before it returns. A text with a NUL inside reaches the core cut at that byte.
//
// Out of the core: a slot's text is valid only during the slot; fromCore() copies it, reading null as fallback.
#include <string_view>

#include <QByteArray>
#include <QString>

namespace zv::app::bridge {

class CText {
 public:
  CText(const QString& text) : bytes_(text.toUtf8()) {}  // NOLINT: made implicitly at every call site
  CText(std::string_view utf8) : bytes_(utf8.data(), static_cast<qsizetype>(utf8.size())) {}  // NOLINT
  CText(const QByteArray& utf8) : bytes_(utf8) {}  // NOLINT: shares the bytes, which end in a NUL
  CText(const char*) = delete;  // a C string needs no copy: pass it as it is

  operator const char*() const { return bytes_.constData(); }  // NOLINT

 private:
  QByteArray bytes_;
};

inline QString fromCore(const char* text, QStringView fallback = {}) {
  return text ? QString::fromUtf8(text) : fallback.toString();
}

}  // namespace zv::app::bridge
