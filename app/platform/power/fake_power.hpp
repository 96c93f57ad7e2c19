#pragma once
// Doubles of the power layers: a hold that counts what it was asked and can be refused, and a power source whose
// state the test sets.
#include <optional>

#include "app/platform/power/keep_awake.hpp"
#include "app/platform/power/power_source.hpp"

namespace zv::app::platform {

class FakeKeepAwake final : public KeepAwake {
 public:
  bool acquire(const QString& reason) override {
    if (held_) return true;
    ++acquired;
    lastReason = reason;
    held_ = grants;
    return held_;
  }
  void release() override {
    if (held_) ++released;
    held_ = false;
  }
  bool isHeld() const override { return held_; }

  bool grants = true;  // whether the system grants a hold
  int acquired = 0;    // holds asked for
  int released = 0;    // holds given back
  QString lastReason;

 private:
  bool held_ = false;
};

class FakePowerSource final : public PowerSource {
  Q_OBJECT

 public:
  std::optional<bool> onMainsPower() override { return mains_; }
  // Sets the state and says so.
  void set(std::optional<bool> mains) {
    mains_ = mains;
    emit changed();
  }

 private:
  std::optional<bool> mains_ = true;
};

}  // namespace zv::app::platform
