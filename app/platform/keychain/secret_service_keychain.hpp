#pragma once
// The keychain over the desktop's Secret Service (QtKeychain), with no plain-text fallback: where no Secret
// Service answers, every call fails. QtKeychain's jobs are asynchronous; they run on a thread of this object's
// own, and each call waits for its job there, so that the main thread never spins a nested event loop. Make one
// for the process: the connection to the Secret Service underneath is the process's, and a second object's
// calls can stall on what the first left of it.
#include <QThread>

#include "app/platform/keychain/keychain.hpp"

namespace zv::app::platform {

class SecretServiceKeychain : public Keychain {
 public:
  SecretServiceKeychain();
  ~SecretServiceKeychain() override;
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) override;
  bool write(const QString& service, const QString& account, const QByteArray& value) override;
  bool remove(const QString& service, const QString& account) override;

 private:
  struct Outcome;
  enum class Kind { read, write, remove };
  Outcome run(Kind kind, const QString& service, const QString& account, const QByteArray& value);

  QThread thread_;
  QObject* context_;  // lives on thread_; the jobs are made there
};

}  // namespace zv::app::platform
