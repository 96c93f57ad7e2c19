#pragma once
// The address hand-over over a local socket of the user: the running instance holds a lock file and listens on a
// socket beside it, in a directory only the user may enter (mode 0700, the socket 0600); a later start sends
// one address a connection, as one line, and the running instance answers "ok" once it took it.
//
// The lock tells a live instance from a dead one: the kernel drops it with its process, so the socket file a
// crashed instance left behind is taken over, and no second instance listens while the first lives. What a
// sender can make the instance hold is bounded: an address of at most kMaxUrlBytes, one a connection, a
// connection lives at most kConnectionDeadline, and at most kMaxConnections are open at once.
#include <chrono>

#include <QLocalServer>

#include "app/platform/url_scheme/url_relay.hpp"

class QLocalSocket;

namespace zv::app::platform {

class LocalSocketUrlRelay : public UrlRelay {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxUrlBytes = 4096;
  static constexpr std::chrono::milliseconds kConnectionDeadline{2000};
  static constexpr int kMaxConnections = 8;

  // directory: where the socket and the lock live; made (0700) when missing, refused when it is not the user's
  // own or others may enter it.
  explicit LocalSocketUrlRelay(QString directory = defaultDirectory(), QObject* parent = nullptr);
  // Stops listening and releases the lock.
  ~LocalSocketUrlRelay() override;

  // "zvremote" in the user's runtime directory.
  static QString defaultDirectory();

  std::expected<Claim, QString> listen() override;
  QCoro::Task<bool> handOver(QUrl url) override;

 private:
  void acceptConnections();
  void readFrom(QLocalSocket* peer);

  QString directory_;
  int lockFd_ = -1;
  int connections_ = 0;
  QLocalServer server_;
};

}  // namespace zv::app::platform
