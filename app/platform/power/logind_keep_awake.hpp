#pragma once
// The hold as a logind inhibitor ("idle", mode "block") on the system bus: logind hands back a descriptor, and the
// hold lasts while it is open.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include "app/platform/power/keep_awake.hpp"

namespace zv::app::platform {

class LogindKeepAwake final : public KeepAwake {
 public:
  explicit LogindKeepAwake(QDBusConnection bus = QDBusConnection::systemBus());

  bool acquire(const QString& reason) override;
  void release() override;
  bool isHeld() const override { return inhibitor_.isValid(); }

 private:
  QDBusConnection bus_;
  QDBusUnixFileDescriptor inhibitor_;
};

}  // namespace zv::app::platform
