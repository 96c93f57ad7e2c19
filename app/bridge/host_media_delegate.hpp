#pragma once
// What the engine bridge hands to the host controller: a hosted session's start and end, the viewer's input,
// keyframe and bitrate requests, the privacy shield, and the peer requests for the host.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include "app/peer_rpc/peer_rpc_reply.hpp"

namespace zv::app::bridge {

class ZVHostMediaInputDelegate {
 public:
  using HostRpcReply = peer_rpc::Reply;

  virtual ~ZVHostMediaInputDelegate() = default;

  // These eleven run on the core's threads and must return without waiting for the main thread.
  virtual void hostSessionDidStart(const QString& sessionId, const QString& callerName, std::uint16_t fps,
                                   std::uint32_t kbps, bool isRelay) = 0;
  virtual void hostSessionDidEnd(const QString& sessionId, const QString& reason) = 0;
  virtual void injectAbsolutePointer(std::uint16_t x, std::uint16_t y) = 0;
  virtual void injectRelativePointer(std::int16_t dx, std::int16_t dy) = 0;
  virtual void injectScroll(std::int16_t dx, std::int16_t dy, bool isPrecise) = 0;
  virtual void injectMouseButton(std::uint8_t button, bool isDown, bool hasPosition, std::uint16_t x,
                                 std::uint16_t y, std::uint8_t clickCount) = 0;
  virtual void injectKey(std::uint16_t macKeyCode, std::uint16_t hidUsage, bool isDown, std::uint8_t modifiers) = 0;
  virtual void injectText(const QString& text) = 0;
  virtual void requestKeyframe() = 0;
  virtual void updateBitrate(std::uint32_t kbps, bool isRelay) = 0;
  virtual void setPrivacyShield(bool enabled) = 0;

  // A peer request for the host (main thread): the ok flag and the reply's JSON text. The request's JSON stays
  // the UTF-8 bytes the core handed over, shared, never copied on the way.
  virtual QCoro::Task<HostRpcReply> handleHostRpc(QString callerDeviceId, QString callerName, QString method,
                                                  QByteArray paramsJson) = 0;
};

}  // namespace zv::app::bridge
