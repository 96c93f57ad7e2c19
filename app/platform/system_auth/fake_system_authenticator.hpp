#pragma once
// A system check that answers what the test planted, after asking its conversation the planted questions (the
// first secret question's answer must equal expectedSecret to pass). Records what it showed.
#include <memory>
#include <vector>

#include "app/platform/system_auth/system_authenticator.hpp"

namespace zv::app::platform {

class FakeSystemAuthenticator final : public SystemAuthenticator {
 public:
  bool canAuthenticate() const override { return available; }
  QCoro::Task<bool> authenticate(QObject* context, SystemAuthConversation conversation) override;

  bool available = true;
  // Shown in order; with none planted, the check passes without a question when accept is set.
  std::vector<SystemAuthMessage> questions;
  QString expectedSecret;
  bool accept = true;
  int checks = 0;
  // The texts of the messages shown, in order (shared with a check under way).
  std::shared_ptr<std::vector<QString>> shown = std::make_shared<std::vector<QString>>();
};

}  // namespace zv::app::platform
