#pragma once
// The hand-over of "zvremote://" addresses between starts of the application. The desktop opens such an address
// by starting the program with it as its argument (the x-scheme-handler/zvremote entry); the instance that runs
// already is the one that must take it, so a later start hands the address over and exits.
//
// Main thread.
#include <expected>

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace zv::app::platform {

class UrlRelay : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    listening,          // this is the running instance now
    otherInstanceRuns,  // another instance of this user listens: hand the addresses to it
  };

  using QObject::QObject;
  ~UrlRelay() override = default;

  // Becomes the running instance, unless another one lives: from then on urlReceived() carries every address a
  // later start hands over. An error text when neither is possible.
  virtual std::expected<Claim, QString> listen() = 0;
  // Hands url (a "zvremote" address) to the running instance; true once it took it. It needs no listening relay
  // and does not keep this object past its first wait.
  virtual QCoro::Task<bool> handOver(QUrl url) = 0;

 signals:
  void urlReceived(const QUrl& url);
};

// Whether url is an address the relay carries: a valid URL with the scheme "zvremote" in any letter case.
bool isRelayedUrl(const QUrl& url);

}  // namespace zv::app::platform
