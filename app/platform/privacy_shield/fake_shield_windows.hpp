#pragma once
// Shield windows for tests: numbered from 100 up, one per monitor the test sets, with the order of opening and
// closing kept.
#include <string>

#include "app/platform/privacy_shield/shield_windows.hpp"

namespace zv::app::platform {

class FakeShieldWindows final : public ShieldWindows {
 public:
  std::vector<std::uint32_t> rebuild() override {
    std::vector<std::uint32_t> opened;
    for (int i = 0; i < monitors; ++i) {
      opened.push_back(next_++);
      log.push_back("open " + std::to_string(opened.back()));
    }
    closeWindows();
    up_ = opened;
    return opened;
  }
  void closeAll() override { closeWindows(); }
  void setOnMonitorsChanged(std::function<void()> fn) override { changed_ = std::move(fn); }

  // The monitors change as the desktop would tell.
  void changeMonitors(int count) {
    monitors = count;
    if (changed_) changed_();
  }
  bool observed() const { return static_cast<bool>(changed_); }
  const std::vector<std::uint32_t>& up() const { return up_; }

  int monitors = 2;
  std::vector<std::string> log;

 private:
  void closeWindows() {
    for (auto id : up_) log.push_back("close " + std::to_string(id));
    up_.clear();
  }
  std::uint32_t next_ = 100;
  std::vector<std::uint32_t> up_;
  std::function<void()> changed_;
};

}  // namespace zv::app::platform
