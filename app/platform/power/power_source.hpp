#pragma once
// Whether the machine runs on mains power, and word when that may have changed. Main thread.
#include <optional>

#include <QObject>

namespace zv::app::platform {

class PowerSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // True on mains power, false on battery; none when the system gives no power information.
  virtual std::optional<bool> onMainsPower() = 0;

 signals:
  void changed();
};

}  // namespace zv::app::platform
