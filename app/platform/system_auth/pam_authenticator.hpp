#pragma once
// The system check over PAM, for one user: pam_authenticate, then pam_acct_mgmt (an expired or locked account
// does not pass), on a thread of the check's own. PAM's questions reach the conversation on the main thread while
// that thread waits for the answer; answers are wiped from our memory once PAM has taken its copy. One check at a
// time: a new one cancels the one under way.
#include <memory>
#include <thread>

#include "app/platform/system_auth/system_authenticator.hpp"
#include "app/support/main_thread_inbox.hpp"

namespace zv::app::platform {

class PamAuthenticator final : public SystemAuthenticator {
 public:
  // service: the PAM service whose rules apply (without a file of its own in /etc/pam.d, the system's default
  // rules). user: the account to check; empty: the user this process runs as.
  explicit PamAuthenticator(QString service = QStringLiteral("zvremote"), QString user = {});
  // Cancels a check under way and waits for its thread (PAM may still finish a failure delay).
  ~PamAuthenticator() override;
  PamAuthenticator(const PamAuthenticator&) = delete;
  PamAuthenticator& operator=(const PamAuthenticator&) = delete;

  bool canAuthenticate() const override { return !user_.isEmpty(); }
  QCoro::Task<bool> authenticate(QObject* context, SystemAuthConversation conversation) override;

  struct Attempt;

 private:
  void finishThread();

  QString service_;
  QString user_;
  std::shared_ptr<Attempt> attempt_;
  std::thread thread_;
  // Destroyed first of the members, after the destructor joined the thread: what it posted and nobody ran is
  // dropped then (a waiting check ends refused).
  support::MainThreadInbox inbox_;
};

// The name of the user this process runs as; empty when the system does not say.
QString currentUserName();

}  // namespace zv::app::platform
