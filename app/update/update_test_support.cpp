#include "app/update/update_test_support.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include "app/update/bundle/bundle_test_support.hpp"

namespace zv::app::update::testing {
namespace fs = std::filesystem;

ScriptedHttpsServer::ScriptedHttpsServer(const fs::path& cert, const fs::path& key) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  QFile keyFile(QString::fromStdString(key.string()));
  keyFile.open(QIODevice::ReadOnly);
  tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
  tls.setLocalCertificateChain(QSslCertificate::fromPath(QString::fromStdString(cert.string())));
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(tls);
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
      auto head = std::make_shared<QByteArray>();
      connect(socket, &QSslSocket::readyRead, socket, [this, socket, head] {
        head->append(socket->readAll());
        if (!head->contains("\r\n\r\n")) return;
        // One request a connection: what comes after the head is not read.
        QObject::disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
        requests_.append(head->left(head->indexOf("\r\n\r\n")));
        serve(socket);
      });
      connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

ScriptedHttpsServer::~ScriptedHttpsServer() {
  for (const Held& h : held_) h.socket->abort();
}

QUrl ScriptedHttpsServer::base() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort())); }

void ScriptedHttpsServer::answer(const QString& path, Answer answer, std::optional<qint64> announcedLength) {
  answers_[path] = {std::move(answer), announcedLength};
}

QList<QByteArray> ScriptedHttpsServer::targets() const {
  QList<QByteArray> out;
  for (const QByteArray& head : requests_) out.append(head.left(head.indexOf("\r\n")).split(' ').value(1));
  return out;
}

void ScriptedHttpsServer::serve(QSslSocket* socket) {
  const QByteArray target = requests_.back().left(requests_.back().indexOf("\r\n")).split(' ').value(1);
  const QString path = QString::fromUtf8(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
  const auto it = answers_.find(path);
  const Answer a = it != answers_.end() ? it->second.first : Answer{404, "not found", true, -1};
  const qint64 length = it != answers_.end() && it->second.second ? *it->second.second : a.body.size();
  QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Scripted\r\nConnection: close\r\n";
  if (a.announceLength) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  head += "\r\n";
  if (a.holdAfter >= 0 && a.holdAfter < a.body.size()) {
    socket->write(head + a.body.left(a.holdAfter));
    held_.push_back({socket, a.body.mid(a.holdAfter)});
    connect(socket, &QObject::destroyed, this, [this, socket] {
      std::erase_if(held_, [socket](const Held& h) { return h.socket == socket; });
    });
    return;
  }
  socket->write(head + a.body);
  socket->disconnectFromHost();
}

void ScriptedHttpsServer::releaseHeld() {
  const auto held = std::exchange(held_, {});
  for (const Held& h : held) {
    h.socket->write(h.rest);
    h.socket->disconnectFromHost();
  }
}

void ScriptedHttpsServer::cutHeld() {
  const auto held = std::exchange(held_, {});
  for (const Held& h : held) h.socket->disconnectFromHost();
}

std::string dummyProgram(const std::string& version) {
  return "#!/bin/sh\n"
         "tree=$(cd \"$(dirname \"$0\")/..\" && pwd -P)\n"
         "trap 'echo \"" + version + " ended\" >> \"$ZV_UPDATE_TEST_LOG\"; exit 0' TERM\n"
         "echo \"" + version + " $$ $tree\" >> \"$ZV_UPDATE_TEST_LOG\"\n"
         "[ -z \"$ZV_UPDATE_STARTED_FILE\" ] || : > \"$ZV_UPDATE_STARTED_FILE\"\n"
         "while :; do sleep 0.1; done\n";
}

void makeReleaseTree(const fs::path& root, const std::string& version) {
  const fs::path dist = fs::path(ZV_SOURCE_DIR) / "dist";
  bundle::testing::writeFile(root / "bin/zvremote", dummyProgram(version), 0755);
  bundle::testing::writeFile(root / "install.sh", bundle::testing::readFile(dist / "install.sh"), 0755);
  bundle::testing::writeFile(root / "share/applications/zvremote.desktop",
                             bundle::testing::readFile(dist / "zvremote.desktop"), 0644);
  bundle::testing::writeFile(root / "share/icons/hicolor/scalable/apps/zvremote.svg",
                             bundle::testing::readFile(fs::path(ZV_SOURCE_DIR) / "app/ui_kit/brand/zvremote.svg"), 0644);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) fs::permissions(it->path(), static_cast<fs::perms>(0755));
  }
  fs::permissions(root, static_cast<fs::perms>(0755));
}

QString fileDigest(const fs::path& file) {
  const QByteArray bytes = QByteArray::fromStdString(bundle::testing::readFile(file));
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray manifestFor(const std::string& version, const std::string& build, const QString& url, const fs::path& bundle) {
  return QStringLiteral(R"({"product":"ZVRemote","updated_at":"2025-01-02","linux":{"version":"%1","build":"%2",)"
                        R"("download_url":"%3","size_bytes":%4,"sha256":"%5","notes":"test"}})")
      .arg(QString::fromStdString(version), QString::fromStdString(build), url)
      .arg(static_cast<qint64>(fs::file_size(bundle)))
      .arg(fileDigest(bundle))
      .toUtf8();
}

namespace {

bool setImmutable(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
  if (::geteuid() == 0) {
    immutable_ = true;
    ok_ = setImmutable(folder_, true);
  } else {
    std::error_code ec;
    fs::permissions(folder_, static_cast<fs::perms>(0555), ec);
    ok_ = !ec;
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (!ok_) return;
  if (immutable_) {
    setImmutable(folder_, false);
  } else {
    std::error_code ec;
    fs::permissions(folder_, static_cast<fs::perms>(0755), ec);
  }
}

std::vector<std::string> logLines(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<pid_t> startedPids(const std::filesystem::path& log) {
  std::vector<pid_t> pids;
  const std::regex started(R"(^\S+ (\d+) .*$)");
  std::smatch match;
  for (const std::string& line : logLines(log)) {
    if (std::regex_match(line, match, started)) pids.push_back(std::stoi(match[1]));
  }
  return pids;
}

void endProcess(pid_t pid) {
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
  // Not a child of the test: it is gone when signal 0 no longer reaches it.
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

}  // namespace zv::app::update::testing
