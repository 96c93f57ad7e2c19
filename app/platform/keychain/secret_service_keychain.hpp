#pragma once
// The keychain over the desktop's Secret Service (QtKeychain), with no plain-text fallback: where no Secret
// Service answers, every call fails. QtKeychain's jobs run one at a time, in order, on the process's keychain
// thread (made with the first keychain, ended with the application object), and their outcomes come back to the
// main thread, which never waits for them. An item found missing while the default keyring stays locked (its
// unlocking was declined) counts as a refusal, not as a missing item.
// After a failure nothing is asked again until a Secret Service appears anew on the session bus.
//
// One at a time in a process (each start of the program has one): the connection to the Secret Service
// underneath is the process's.
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include <QObject>

#include "app/platform/keychain/keychain.hpp"
#include "app/support/one_shot.hpp"

class QDBusServiceWatcher;
namespace QKeychain {
class Job;
}

namespace zv::app::platform {

// Ends the process's keychain thread, after libsecret's connection was dropped on it. The application object's
// destructor calls it, once the keychains are gone; a keychain made afterwards fails every call.
void endSecretServiceThread();

class SecretServiceKeychain : public QObject, public Keychain {
  Q_OBJECT

 public:
  SecretServiceKeychain();
  ~SecretServiceKeychain() override;
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  QCoro::Task<> load(std::vector<KeychainItem> items) override;
  std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) override;
  bool write(const QString& service, const QString& account, const QByteArray& value) override;
  QCoro::Task<bool> storeNow(QString service, QString account, QByteArray value) override;
  bool remove(const QString& service, const QString& account) override;
  void open() override;
  const support::Property<KeychainAccess>& access() const override { return access_; }

 private:
  enum class Kind { read, write, remove };
  struct Outcome;
  struct Job {
    Kind kind;
    KeychainItem item;
    QByteArray value;
  };
  struct Request : Job {
    std::shared_ptr<support::Promise<bool>> done;
  };
  // A job for the request, made on the keychain thread as a child of context, not yet started.
  static QKeychain::Job* makeJob(const Job& request, QObject* context);
  bool failing() const;
  support::Future<bool> enqueue(Kind kind, KeychainItem item, QByteArray value);
  void runNext();
  void finish(const Outcome& outcome);

  bool opened_ = false;
  std::deque<Request> queue_;
  std::optional<Request> current_;  // the one job out on the thread
  // What this run knows of each item: read, or written or removed since.
  std::map<KeychainItem, std::optional<QByteArray>> known_;
  support::Property<KeychainAccess> access_{KeychainAccess::notAsked};
  QDBusServiceWatcher* serviceWatcher_;  // a child
  QObject* context_;  // lives on the keychain thread, where the jobs are made; none without that thread
};

}  // namespace zv::app::platform
