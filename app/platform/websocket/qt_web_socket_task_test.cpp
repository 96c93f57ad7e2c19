// The QtWebSockets connection against a WebSocket server on loopback: the request's headers arrive, frames go
// both ways (sent from another thread too), a close code reaches the server, and 1006 drops the connection
// without a closing handshake.
#include "app/platform/websocket/qt_web_socket_task.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <QHostAddress>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include "app/support/testing.hpp"

namespace zv::app::platform {
namespace {

using support::testing::eventually;

class QtWebSocketTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      while (auto* peer = server_.nextPendingConnection()) {
        peer_.reset(peer);
        peerHeader_ = peer->request().rawHeader("X-Device-ID");
        QObject::connect(peer, &QWebSocket::textMessageReceived, [this](const QString& text) {
          received_.push_back(text);
          peer_->sendTextMessage("echo:" + text);
        });
        QObject::connect(peer, &QWebSocket::disconnected, [this] { peerCloseCode_ = peer_->closeCode(); });
      }
    });
    QObject::connect(&task_, &WebSocketTask::opened, [this] { opened_ = true; });
    QObject::connect(&task_, &WebSocketTask::textReceived, [this](const QString& t) { echoes_.push_back(t); });
    QObject::connect(&task_, &WebSocketTask::closed, [this](quint16 code, const QString&) {
      ++closes_;
      closeCode_ = code;
    });
    QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/ws/device").arg(server_.serverPort())));
    request.setRawHeader("X-Device-ID", "device-1");
    task_.open(request);
    ASSERT_TRUE(eventually([&] { return opened_ && peer_; }));
  }

  QWebSocketServer server_{"test", QWebSocketServer::NonSecureMode};
  std::unique_ptr<QWebSocket> peer_;
  QByteArray peerHeader_;
  std::vector<QString> received_;
  std::optional<QWebSocketProtocol::CloseCode> peerCloseCode_;
  QtWebSocketTask task_;
  bool opened_ = false;
  std::vector<QString> echoes_;
  int closes_ = 0;
  quint16 closeCode_ = 0;
};

TEST_F(QtWebSocketTaskTest, CarriesFramesBothWaysInOrderFromAnyThread) {
  EXPECT_EQ(peerHeader_, "device-1");
  task_.sendText("one", nullptr);
  std::thread([&] { task_.sendText("two", nullptr); }).join();
  ASSERT_TRUE(eventually([&] { return echoes_.size() == 2; }));
  EXPECT_EQ(received_, (std::vector<QString>{"one", "two"}));
  EXPECT_EQ(echoes_, (std::vector<QString>{"echo:one", "echo:two"}));
}

TEST_F(QtWebSocketTaskTest, PassesDataFramesOnAsTextOnlyWhenTheyAreUtf8) {
  peer_->sendBinaryMessage(QByteArray("\xff\xfe not text"));
  peer_->sendBinaryMessage(QString::fromUtf8("文本").toUtf8());
  peer_->sendTextMessage("after");
  ASSERT_TRUE(eventually([&] { return echoes_.size() == 2; }));
  EXPECT_EQ(echoes_, (std::vector<QString>{QString::fromUtf8("文本"), "after"}));
  EXPECT_EQ(closes_, 0) << "an undecodable frame is dropped, the connection stays";
}

TEST_F(QtWebSocketTaskTest, ClosesWithTheGivenCode) {
  std::thread([&] { task_.cancel(1001); }).join();
  ASSERT_TRUE(eventually([&] { return closes_ == 1 && peerCloseCode_.has_value(); }));
  EXPECT_EQ(*peerCloseCode_, QWebSocketProtocol::CloseCodeGoingAway);
  EXPECT_EQ(closeCode_, 1001);
}

TEST_F(QtWebSocketTaskTest, AbnormalCloseDropsTheConnectionWithoutAHandshake) {
  task_.cancel(WebSocketTask::kCloseAbnormal);
  ASSERT_TRUE(eventually([&] { return closes_ == 1 && peerCloseCode_.has_value(); }));
  EXPECT_EQ(closeCode_, WebSocketTask::kCloseAbnormal);
  // A send after the end fails, and says so on the main thread.
  bool failed = false;
  task_.sendText("late", [&] { failed = true; });
  ASSERT_TRUE(eventually([&] { return failed; }));
  EXPECT_EQ(closes_, 1);
}

TEST(QtWebSocketTask, AFailedOpeningEndsOnce) {
  QWebSocketServer probe("probe", QWebSocketServer::NonSecureMode);
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const auto port = probe.serverPort();
  probe.close();  // nothing listens there now
  QtWebSocketTask task;
  int closes = 0;
  QObject::connect(&task, &WebSocketTask::closed, [&](quint16 code, const QString&) {
    ++closes;
    EXPECT_EQ(code, WebSocketTask::kCloseAbnormal);
  });
  task.open(QNetworkRequest(QUrl(QString("ws://127.0.0.1:%1/").arg(port))));
  ASSERT_TRUE(eventually([&] { return closes > 0; }));
  support::testing::settle();
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace zv::app::platform
