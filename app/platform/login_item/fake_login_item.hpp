#pragma once
// A login item for tests: a status the test sets, changes that succeed or fail as told, and a count of them.
#include <optional>

#include "app/platform/login_item/login_item.hpp"

namespace zv::app::platform {

class FakeLoginItem final : public LoginItem {
 public:
  Status status() override { return status_; }
  std::expected<void, QString> registerItem() override { return change(Status::enabled); }
  std::expected<void, QString> unregisterItem() override { return change(Status::notRegistered); }

  void setStatus(Status status) { status_ = status; }
  // A text: every change fails with it and leaves the status as it is.
  std::optional<QString> failure;
  int changes = 0;

 private:
  std::expected<void, QString> change(Status to) {
    ++changes;
    if (failure) return std::unexpected(*failure);
    status_ = to;
    return {};
  }
  Status status_ = Status::notRegistered;
};

}  // namespace zv::app::platform
