#include "app/platform/url_scheme/local_socket_url_relay.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroLocalSocket>

namespace zv::app::platform {
namespace {

const QByteArray kTaken("ok\n");

QString socketPathIn(const QString& directory) { return directory + QStringLiteral("/url-handler.sock"); }
QString lockPathIn(const QString& directory) { return directory + QStringLiteral("/url-handler.lock"); }

QString systemError(const char* what) {
  return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// The directory, made when missing, must be a real directory of this user that nobody else may enter: then no
// other user can reach the socket or plant one in its place.
std::expected<void, QString> privateDirectory(const QString& directory) {
  const QByteArray path = QFile::encodeName(directory);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return std::unexpected(systemError("mkdir"));
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return std::unexpected(systemError("lstat"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(QStringLiteral("%1 is not a directory of this user only (0700)").arg(directory));
  }
  return {};
}

// One line of strict UTF-8 that is a relayed address, else none.
std::optional<QUrl> addressOf(QByteArray line) {
  line.chop(1);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(line);
  if (utf8.hasError()) return std::nullopt;
  QUrl url(text, QUrl::StrictMode);
  if (!isRelayedUrl(url)) return std::nullopt;
  return url;
}

QCoro::Task<bool> handOverTo(QString socketPath, QUrl url) {
  const QByteArray line = url.toString(QUrl::FullyEncoded).toUtf8() + '\n';
  if (!isRelayedUrl(url) || line.size() > LocalSocketUrlRelay::kMaxUrlBytes + 1) co_return false;
  QDeadlineTimer deadline(LocalSocketUrlRelay::kConnectionDeadline);
  QLocalSocket socket;
  socket.setReadBufferSize(kTaken.size());
  // A socket nobody listens on fails at once; only a busy one is waited for.
  socket.connectToServer(socketPath);
  if (socket.state() == QLocalSocket::ConnectingState) {
    co_await qCoro(socket).waitForConnected(LocalSocketUrlRelay::kConnectionDeadline);
  }
  if (socket.state() != QLocalSocket::ConnectedState) co_return false;
  socket.write(line);
  while (socket.bytesAvailable() < kTaken.size()) {
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    if (deadline.hasExpired() || !co_await qCoro(socket).waitForReadyRead(left)) co_return false;
  }
  co_return socket.read(kTaken.size()) == kTaken;
}

}  // namespace

LocalSocketUrlRelay::LocalSocketUrlRelay(QString directory, QObject* parent)
    : UrlRelay(parent), directory_(std::move(directory)) {
  connect(&server_, &QLocalServer::newConnection, this, &LocalSocketUrlRelay::acceptConnections);
}

LocalSocketUrlRelay::~LocalSocketUrlRelay() {
  // No signal of a dying connection may reach the half-destroyed relay.
  for (QLocalSocket* peer : server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly)) peer->disconnect(this);
  // The socket file goes before the lock: a start that gets the lock finds no socket of ours.
  server_.close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString LocalSocketUrlRelay::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/zvremote");
}

std::expected<UrlRelay::Claim, QString> LocalSocketUrlRelay::listen() {
  if (lockFd_ >= 0) return Claim::listening;
  if (auto safe = privateDirectory(directory_); !safe) return std::unexpected(safe.error());
  const QByteArray lockPath = QFile::encodeName(lockPathIn(directory_));
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(systemError("open lock"));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    const QString error = systemError("flock");
    ::close(fd);
    if (held) return Claim::otherInstanceRuns;
    return std::unexpected(error);
  }
  // Holding the lock, any socket file there is a dead instance's.
  const QString socketPath = socketPathIn(directory_);
  QLocalServer::removeServer(socketPath);
  if (!server_.listen(socketPath)) {
    ::close(fd);
    return std::unexpected(QStringLiteral("listen: ") + server_.errorString());
  }
  ::chmod(QFile::encodeName(socketPath).constData(), 0600);
  lockFd_ = fd;
  return Claim::listening;
}

QCoro::Task<bool> LocalSocketUrlRelay::handOver(QUrl url) {
  return handOverTo(socketPathIn(directory_), std::move(url));
}

void LocalSocketUrlRelay::acceptConnections() {
  while (QLocalSocket* peer = server_.nextPendingConnection()) {
    if (connections_ >= kMaxConnections) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    ++connections_;
    // The buffer holds one address and its line end; a longer line shows as a full buffer without a line.
    peer->setReadBufferSize(kMaxUrlBytes + 1);
    connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
      --connections_;
      peer->deleteLater();
    });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readFrom(peer); });
    QTimer::singleShot(kConnectionDeadline, peer, [peer] { peer->abort(); });
    if (peer->bytesAvailable() > 0) readFrom(peer);
  }
}

void LocalSocketUrlRelay::readFrom(QLocalSocket* peer) {
  if (peer->state() != QLocalSocket::ConnectedState) return;
  if (!peer->canReadLine()) {
    if (peer->bytesAvailable() > kMaxUrlBytes) peer->abort();
    return;
  }
  const std::optional<QUrl> url = addressOf(peer->readLine(kMaxUrlBytes + 2));
  if (!url) {
    peer->abort();
    return;
  }
  peer->write(kTaken);
  peer->disconnectFromServer();
  // Queued: a receiver may end the relay, and with it this connection, whose signal is still running.
  QMetaObject::invokeMethod(this, [this, address = *url] { emit urlReceived(address); }, Qt::QueuedConnection);
}

}  // namespace zv::app::platform
