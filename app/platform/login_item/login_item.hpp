#pragma once
// Whether the application starts when the user logs in, and switching it. Main thread.
#include <expected>

#include <QString>

namespace zv::app::platform {

class LoginItem {
 public:
  enum class Status { notRegistered, enabled, requiresApproval };

  virtual ~LoginItem() = default;
  virtual Status status() = 0;
  // The reason as a text when the change could not be made.
  virtual std::expected<void, QString> registerItem() = 0;
  virtual std::expected<void, QString> unregisterItem() = 0;
};

}  // namespace zv::app::platform
