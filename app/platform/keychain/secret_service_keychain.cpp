#include "app/platform/keychain/secret_service_keychain.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <qt6keychain/keychain.h>

#include "app/platform/keychain/secret_service_connection.hpp"

namespace zv::app::platform {
namespace {

// A guard against a Secret Service that never answers; its own D-Bus calls time out well before.
constexpr auto kJobLimit = std::chrono::seconds(60);

}  // namespace

struct SecretServiceKeychain::Outcome {
  QKeychain::Error error = QKeychain::OtherError;
  QString errorText;
  QByteArray data;
};

SecretServiceKeychain::SecretServiceKeychain() : context_(new QObject) {
  thread_.setObjectName(QStringLiteral("zv-keychain"));
  context_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.start();
}

SecretServiceKeychain::~SecretServiceKeychain() {
  thread_.quit();
  thread_.wait();
}

SecretServiceKeychain::Outcome SecretServiceKeychain::run(Kind kind, const QString& service, const QString& account,
                                                          const QByteArray& value) {
  // Shared with the job, which may outlive a call that gave up waiting.
  auto done = std::make_shared<std::promise<Outcome>>();
  auto result = done->get_future();
  QMetaObject::invokeMethod(
      context_,
      [done, kind, service, account, value, context = context_] {
        QKeychain::Job* job = nullptr;
        switch (kind) {
          case Kind::read:
            job = new QKeychain::ReadPasswordJob(service, context);
            break;
          case Kind::write: {
            auto* write = new QKeychain::WritePasswordJob(service, context);
            write->setBinaryData(value);
            job = write;
            break;
          }
          case Kind::remove:
            job = new QKeychain::DeletePasswordJob(service, context);
            break;
        }
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(account);
        QObject::connect(job, &QKeychain::Job::finished, context, [done, kind](QKeychain::Job* finished) {
          Outcome o{finished->error(), finished->errorString(), {}};
          if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound) dropSecretServiceConnection();
          if (kind == Kind::read && o.error == QKeychain::NoError) {
            o.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
          }
          done->set_value(std::move(o));
        });
        job->start();
      },
      Qt::QueuedConnection);
  if (result.wait_for(kJobLimit) != std::future_status::ready) {
    return Outcome{QKeychain::OtherError, QStringLiteral("the Secret Service did not answer"), {}};
  }
  return result.get();
}

std::expected<std::optional<QByteArray>, QString> SecretServiceKeychain::read(const QString& service,
                                                                              const QString& account) {
  Outcome o = run(Kind::read, service, account, {});
  if (o.error == QKeychain::NoError) return std::optional<QByteArray>(std::move(o.data));
  if (o.error == QKeychain::EntryNotFound) return std::optional<QByteArray>();
  return std::unexpected(o.errorText.isEmpty() ? QStringLiteral("keychain error %1").arg(o.error) : o.errorText);
}

bool SecretServiceKeychain::write(const QString& service, const QString& account, const QByteArray& value) {
  // The Secret Service replaces an item with the same attributes in one step: a failed write leaves the old one.
  return run(Kind::write, service, account, value).error == QKeychain::NoError;
}

bool SecretServiceKeychain::remove(const QString& service, const QString& account) {
  const auto error = run(Kind::remove, service, account, {}).error;
  return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

}  // namespace zv::app::platform
