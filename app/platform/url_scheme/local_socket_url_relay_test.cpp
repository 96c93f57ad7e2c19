// The address hand-over between two relays of one user in a scratch directory: an address reaches the running
// instance; a second listener is refused while the first lives; a dead instance's socket file is taken over;
// an oversize, slow or foreign sender is dropped and loses the running instance nothing; a connection past the
// limit is closed unserved until others end; a directory others may enter is refused.
#include "app/platform/url_scheme/local_socket_url_relay.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::await;
using support::testing::eventually;
using support::testing::settle;

mode_t modeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st.st_mode & 0777;
}

class LocalSocketUrlRelayTest : public ::testing::Test {
 protected:
  LocalSocketUrlRelayTest() : dir_(scratch_.path() + "/zvremote") {}

  // A relay that listens and keeps what it is handed.
  std::unique_ptr<LocalSocketUrlRelay> runningInstance() {
    auto relay = std::make_unique<LocalSocketUrlRelay>(dir_);
    EXPECT_EQ(relay->listen(), UrlRelay::Claim::listening);
    QObject::connect(relay.get(), &UrlRelay::urlReceived, [this](const QUrl& url) { received_.push_back(url); });
    return relay;
  }
  bool handOver(const QUrl& url) {
    LocalSocketUrlRelay later(dir_);
    return await(later.handOver(url));
  }
  QString socketPath() const { return dir_ + "/url-handler.sock"; }
  // Whether a sender of bytes is cut off without an answer.
  bool dropped(const QByteArray& bytes) {
    QLocalSocket sender;
    sender.connectToServer(socketPath());
    EXPECT_TRUE(sender.waitForConnected(2000));
    sender.write(bytes);
    EXPECT_TRUE(eventually([&] { return sender.state() == QLocalSocket::UnconnectedState; }));
    return sender.readAll().isEmpty();
  }

  QTemporaryDir scratch_;
  QString dir_;
  std::vector<QUrl> received_;
};

TEST_F(LocalSocketUrlRelayTest, ALaterStartHandsItsAddressToTheRunningInstance) {
  auto running = runningInstance();
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(socketPath()), 0600u);

  LocalSocketUrlRelay later(dir_);
  EXPECT_EQ(later.listen(), UrlRelay::Claim::otherInstanceRuns) << "no second listener while the first lives";
  const QUrl callback("zvremote://auth/apple?code=c%20d&state=s");
  EXPECT_TRUE(await(later.handOver(callback)));
  ASSERT_TRUE(eventually([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0], callback);

  EXPECT_FALSE(await(later.handOver(QUrl("https://example.com/"))))  << "only zvremote addresses";
  running.reset();
  EXPECT_FALSE(QFile::exists(socketPath())) << "the socket goes with its instance";
  EXPECT_FALSE(await(later.handOver(callback))) << "nobody listens";
  EXPECT_EQ(later.listen(), UrlRelay::Claim::listening) << "the next start takes over";
}

TEST_F(LocalSocketUrlRelayTest, TakesOverTheSocketFileOfADeadInstance) {
  ASSERT_TRUE(QDir().mkdir(dir_));
  ASSERT_TRUE(QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // What a killed instance leaves: a bound socket file that nothing listens on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(socketPath());
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(socketPath()));

  auto running = runningInstance();
  EXPECT_TRUE(handOver(QUrl("zvremote://auth/apple?code=1")));
  EXPECT_TRUE(eventually([&] { return received_.size() == 1; }));
}

TEST_F(LocalSocketUrlRelayTest, DropsOversizeSlowAndForeignSendersAndGoesOn) {
  auto running = runningInstance();
  // More rounds than connections may be open at once: a dropped sender frees its place.
  for (int round = 0; round * 3 <= LocalSocketUrlRelay::kMaxConnections; ++round) {
    EXPECT_TRUE(dropped(QByteArray(LocalSocketUrlRelay::kMaxUrlBytes + 1, 'a'))) << "an address past the bound";
    EXPECT_TRUE(dropped("zvremote://auth/\xff\xfe\n")) << "not UTF-8";
    EXPECT_TRUE(dropped("mailto:someone@example.com\n")) << "not ours";
  }
  EXPECT_TRUE(dropped("zvremote://auth/apple?code=never-ends")) << "no line end before the deadline";
  settle();
  EXPECT_TRUE(received_.empty());

  const QUrl longest("zvremote://auth/apple?code=" + QString(LocalSocketUrlRelay::kMaxUrlBytes - 27, 'x'));
  EXPECT_TRUE(handOver(longest)) << "the longest address still goes through";
  EXPECT_FALSE(handOver(QUrl("zvremote://auth/apple?code=" + QString(LocalSocketUrlRelay::kMaxUrlBytes, 'x'))));
  ASSERT_TRUE(eventually([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0], longest);
}

TEST_F(LocalSocketUrlRelayTest, ClosesAConnectionPastTheLimitUnservedUntilOthersEnd) {
  auto running = runningInstance();
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < LocalSocketUrlRelay::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(socketPath());
    ASSERT_TRUE(idle.back()->waitForConnected(2000));
  }
  settle();
  EXPECT_TRUE(dropped("zvremote://auth/apple?code=over\n")) << "one past the limit is closed unserved";
  for (const auto& socket : idle) EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState) << "the held ones stay";
  settle();
  EXPECT_TRUE(received_.empty());

  idle.clear();
  settle();  // the running instance sees them end
  const QUrl callback("zvremote://auth/apple?code=after");
  EXPECT_TRUE(handOver(callback)) << "their places are free again";
  ASSERT_TRUE(eventually([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0], callback);
}

TEST_F(LocalSocketUrlRelayTest, RefusesADirectoryOthersMayEnter) {
  ASSERT_TRUE(QDir().mkdir(dir_));
  ASSERT_EQ(::chmod(QFile::encodeName(dir_).constData(), 0755), 0);
  LocalSocketUrlRelay relay(dir_);
  const auto claim = relay.listen();
  ASSERT_FALSE(claim.has_value());
  EXPECT_TRUE(claim.error().contains("0700")) << claim.error().toStdString();
  EXPECT_FALSE(QFile::exists(socketPath()));
}

}  // namespace
}  // namespace zv::app::platform
