#include "app/platform/keychain/secret_service_keychain.hpp"

#include <chrono>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include "app/platform/keychain/secret_service_connection.hpp"

namespace zv::app::platform {
namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
// How long the writes still waiting when a keychain ends may take in all.
constexpr std::chrono::seconds kEndingWritesLimit{5};

bool secretServiceOnBus() {
  const auto* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(kSecretsName).value();
}

// Whether the collection behind the "default" alias exists and is locked. Asked on the keychain's thread, where
// waiting for the answer holds up nothing else.
bool defaultKeyringLocked() {
  auto bus = QDBusConnection::sessionBus();
  auto alias = QDBusMessage::createMethodCall(kSecretsName, QStringLiteral("/org/freedesktop/secrets"),
                                              QStringLiteral("org.freedesktop.Secret.Service"),
                                              QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  const QDBusMessage path = bus.call(alias);
  if (path.type() != QDBusMessage::ReplyMessage || path.arguments().isEmpty()) return false;
  const QString collection = path.arguments().first().value<QDBusObjectPath>().path();
  if (collection.isEmpty() || collection == QLatin1String("/")) return false;
  auto get = QDBusMessage::createMethodCall(kSecretsName, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                            QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage locked = bus.call(get);
  if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) return false;
  return locked.arguments().first().value<QDBusVariant>().variant().toBool();
}

// libsecret binds what it sets up to the thread that first asked and keeps it for the process: every keychain
// of the process asks on one thread, made on first use and ended with the application object (or by
// endSecretServiceThread()); none once it ended.
QThread* theThread = nullptr;
bool threadEnded = false;

QThread* keychainThread() {
  if (!theThread && !threadEnded) {
    theThread = new QThread;
    theThread->setObjectName(QStringLiteral("zv-keychain"));
    theThread->start();
    qAddPostRoutine(&endSecretServiceThread);
  }
  return theThread;
}

// Runs fn on the keychain's thread and waits for it; here when that thread has ended.
void runOnKeychainThread(QObject* context, const std::function<void()>& fn) {
  if (theThread) {
    QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
  } else {
    fn();
  }
}

// Set on a job once it finished: one without it still has its call out to the Secret Service.
constexpr const char* kFinishedProperty = "zvFinished";

// A job still running is never deleted: the keyring's answer, when it comes, reaches the job it was asked for
// (it was seen to reach a deleted one). Left without a parent, the job deletes itself when it finishes.
void leaveRunning(QKeychain::Job* job) {
  job->setParent(nullptr);
  job->setAutoDelete(true);
}

// Waits, until deadline, for the jobs of context still running; those that do not finish in time are left running.
void waitForRunningJobs(QObject* context, const QDeadlineTimer& deadline) {
  for (QKeychain::Job* job : context->findChildren<QKeychain::Job*>(Qt::FindDirectChildrenOnly)) {
    if (job->property(kFinishedProperty).toBool()) continue;
    QEventLoop finished;
    QObject::connect(job, &QKeychain::Job::finished, &finished, &QEventLoop::quit);
    QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &finished, &QEventLoop::quit);
    if (!job->property(kFinishedProperty).toBool()) finished.exec();
    if (!job->property(kFinishedProperty).toBool()) leaveRunning(job);
  }
}

QString troubleText(KeychainAccess access) {
  return access == KeychainAccess::missing ? QStringLiteral("no Secret Service on the session bus")
                                           : QStringLiteral("the keyring is locked or refused access");
}

}  // namespace

void endSecretServiceThread() {
  if (!theThread) return;
  QObject there;
  there.moveToThread(theThread);
  // The connection goes with the thread it is bound to, so that a session bus ending later does not end the
  // process (GLib ends it when its shared connection closes).
  QMetaObject::invokeMethod(
      &there,
      [&there] {
        dropSecretServiceConnection();
        there.moveToThread(nullptr);
      },
      Qt::BlockingQueuedConnection);
  theThread->quit();
  theThread->wait();
  delete std::exchange(theThread, nullptr);
  threadEnded = true;
}

struct SecretServiceKeychain::Outcome {
  enum class Result { done, notFound, failed } result = Result::failed;
  KeychainAccess trouble = KeychainAccess::refused;
  QByteArray data;
};

SecretServiceKeychain::SecretServiceKeychain() : context_(new QObject) {
  // A keyring that comes (back) to the bus may be asked again.
  serviceWatcher_ = new QDBusServiceWatcher(kSecretsName, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForRegistration, this);
  connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
    if (failing()) access_.set(KeychainAccess::notAsked);
  });
  if (QThread* thread = keychainThread()) {
    context_->moveToThread(thread);
    QMetaObject::invokeMethod(context_, [] { keepRunningWhenTheSessionBusCloses(); }, Qt::QueuedConnection);
  } else {
    // Too late in the process: nothing can be asked, as when no Secret Service answers.
    delete std::exchange(context_, nullptr);
    access_.set(KeychainAccess::missing);
  }
}

SecretServiceKeychain::~SecretServiceKeychain() {
  if (!context_) return;
  // Writes and removals not yet kept are carried out first, one after another, so that a pin or a token stored
  // just before the program ends is not lost; the one out on the thread is asked again (the same value twice is
  // harmless). Reads waiting are dropped, and so is everything once the keychain's thread has ended.
  std::vector<Job> unkept;
  if (opened_ && !failing() && theThread) {
    if (current_ && current_->kind != Kind::read) unkept.push_back(*current_);
    for (const Request& waiting : queue_)
      if (waiting.kind != Kind::read) unkept.push_back(waiting);
  }
  // Then the jobs go, with the connection, so that no outcome of theirs reaches this object afterwards and a
  // session bus ending later does not end the process (GLib ends it when its shared connection closes).
  runOnKeychainThread(context_, [context = context_, unkept = std::move(unkept)] {
    // A keyring that puts up a prompt now could hold the program's end for as long as nobody answers it.
    const QDeadlineTimer deadline(kEndingWritesLimit);
    for (const Job& request : unkept) {
      std::unique_ptr<QKeychain::Job> job(makeJob(request, context));
      job->setAutoDelete(false);
      QEventLoop finished;
      bool done = false;
      QObject::connect(job.get(), &QKeychain::Job::finished, &finished, [&] {
        done = true;
        finished.quit();
      });
      QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &finished, &QEventLoop::quit);
      job->start();
      finished.exec();
      if (!done) {
        leaveRunning(job.release());
        break;
      }
      if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) break;
    }
    waitForRunningJobs(context, deadline);
    delete context;
    dropSecretServiceConnection();
  });
}

bool SecretServiceKeychain::failing() const {
  return access_.get() == KeychainAccess::missing || access_.get() == KeychainAccess::refused;
}

QCoro::Task<> SecretServiceKeychain::load(std::vector<KeychainItem> items) {
  std::vector<support::Future<bool>> waits;
  for (KeychainItem& item : items) {
    if (failing() || known_.contains(item)) continue;
    waits.push_back(enqueue(Kind::read, std::move(item), {}));
  }
  // Only the futures are touched from here on: the keychain may be gone when they resolve.
  for (auto& wait : waits) co_await wait;
}

std::expected<std::optional<QByteArray>, QString> SecretServiceKeychain::read(const QString& service,
                                                                              const QString& account) {
  if (const auto it = known_.find({service, account}); it != known_.end()) return it->second;
  if (failing()) return std::unexpected(troubleText(access_.get()));
  return std::unexpected(QStringLiteral("the item was not loaded"));
}

bool SecretServiceKeychain::write(const QString& service, const QString& account, const QByteArray& value) {
  if (failing()) return false;
  known_[{service, account}] = value;
  enqueue(Kind::write, {service, account}, value);
  return true;
}

QCoro::Task<bool> SecretServiceKeychain::storeNow(QString service, QString account, QByteArray value) {
  if (failing()) co_return false;
  auto stored = enqueue(Kind::write, {std::move(service), std::move(account)}, std::move(value));
  co_return (co_await stored).value_or(false);
}

bool SecretServiceKeychain::remove(const QString& service, const QString& account) {
  if (failing()) return false;
  known_[{service, account}] = std::nullopt;
  enqueue(Kind::remove, {service, account}, {});
  return true;
}

void SecretServiceKeychain::open() {
  opened_ = true;
  runNext();
}

support::Future<bool> SecretServiceKeychain::enqueue(Kind kind, KeychainItem item, QByteArray value) {
  auto done = std::make_shared<support::Promise<bool>>();
  auto future = done->future();
  if (!context_) {
    done->resolve(false);
    return future;
  }
  queue_.push_back(Request{{kind, std::move(item), std::move(value)}, std::move(done)});
  runNext();
  return future;
}

QKeychain::Job* SecretServiceKeychain::makeJob(const Job& request, QObject* context) {
  QKeychain::Job* job = nullptr;
  switch (request.kind) {
    case Kind::read:
      job = new QKeychain::ReadPasswordJob(request.item.service, context);
      break;
    case Kind::write: {
      auto* write = new QKeychain::WritePasswordJob(request.item.service, context);
      write->setBinaryData(request.value);
      job = write;
      break;
    }
    case Kind::remove:
      job = new QKeychain::DeletePasswordJob(request.item.service, context);
      break;
  }
  job->setAutoDelete(true);
  QObject::connect(job, &QKeychain::Job::finished, job, [job] { job->setProperty(kFinishedProperty, true); });
  job->setInsecureFallback(false);
  job->setKey(request.item.account);
  return job;
}

void SecretServiceKeychain::runNext() {
  if (!opened_ || current_ || queue_.empty()) return;
  if (failing()) {
    // Nothing more is asked: everything waiting fails.
    for (Request& waiting : std::exchange(queue_, {})) waiting.done->resolve(false);
    return;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  // The thread gets copies of what the job needs; the promise stays on this one.
  QMetaObject::invokeMethod(
      context_,
      [this, request = Job{current_->kind, current_->item, current_->value}, context = context_] {
        QKeychain::Job* job = makeJob(request, context);
        QObject::connect(job, &QKeychain::Job::finished, context, [this, request](QKeychain::Job* finished) {
          Outcome o;
          if (finished->error() == QKeychain::NoError) {
            o.result = Outcome::Result::done;
            if (request.kind == Kind::read) o.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
          } else if (finished->error() == QKeychain::EntryNotFound) {
            // A locked keyring hides its items: declining to unlock it is no answer about them.
            o.result = request.kind == Kind::read && defaultKeyringLocked() ? Outcome::Result::failed
                                                                          : Outcome::Result::notFound;
          } else {
            dropSecretServiceConnection();
            o.trouble = secretServiceOnBus() ? KeychainAccess::refused : KeychainAccess::missing;
          }
          // Dropped if the keychain is destroyed meanwhile: the outcome is posted to it, and this runs before its
          // destructor ends.
          QMetaObject::invokeMethod(this, [this, o] { finish(o); }, Qt::QueuedConnection);
        });
        job->start();
      },
      Qt::QueuedConnection);
}

void SecretServiceKeychain::finish(const Outcome& outcome) {
  const Request request = std::move(*current_);
  current_.reset();
  switch (outcome.result) {
    case Outcome::Result::done:
      if (request.kind == Kind::read) {
        // A write or removal made meanwhile is newer than what was read.
        known_.try_emplace(request.item, outcome.data);
      } else if (request.kind == Kind::write) {
        known_[request.item] = request.value;
      }
      break;
    case Outcome::Result::notFound:
      if (request.kind == Kind::read) known_.try_emplace(request.item, std::nullopt);
      break;
    case Outcome::Result::failed:
      access_.set(outcome.trouble);
      break;
  }
  if (outcome.result != Outcome::Result::failed) access_.set(KeychainAccess::available);
  request.done->resolve(outcome.result != Outcome::Result::failed);
  runNext();
}

}  // namespace zv::app::platform
