// The sign-in call's rules over a loopback server that answers from a script: which base is tried when, how a
// refusal becomes the error record, and what is refused before anything is sent.
#include "app/account/account_http.hpp"

#include <deque>
#include <optional>

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "app/account/account_actions.hpp"
#include "app/account/server_records.hpp"
#include "app/support/testing.hpp"

namespace zv::app::account {
namespace {

using support::testing::await;

// Answers each connection's first request with the next scripted reply; an empty reply drops the connection
// unanswered.
class ScriptedServer {
 public:
  ScriptedServer() {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        const QByteArray reply = replies.empty() ? QByteArray() : replies.front();
        if (!replies.empty()) replies.pop_front();
        if (reply.isEmpty()) {
          socket->abort();
          socket->deleteLater();
          continue;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, reply] {
          received += socket->readAll();
          if (!received.contains("\r\n\r\n")) return;
          socket->write(reply);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  static QByteArray reply(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  std::deque<QByteArray> replies;
  int connections = 0;
  QByteArray received;

 private:
  QTcpServer server_;
};

const QByteArray kAuth =
    R"({"access_token":"t","user_id":"u","email":"a@b.cd","display_name":"A","extra":1,"device_id":null})";

AccountResult<AuthAnswer<ServerAuthResponseDTO>> login(const QStringList& bases) {
  AccountHttpClient client;
  return await(client.postAuthJSON<ServerAuthResponseDTO>(bases, "/api/v1/auth/login",
                                                          {{"email", "a@b.cd"}, {"password", "p w"}}, 10));
}

TEST(AccountHttp, ARefusalEndsTheCallAtOnceWhileTransferFailuresTryTheNextBase) {
  ScriptedServer server;
  const QStringList twice{server.base(), server.base()};
  server.replies = {QByteArray(), ScriptedServer::reply(201, kAuth)};
  auto answer = login(twice);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(server.connections, 2);
  EXPECT_EQ(answer->record.access_token, "t");
  EXPECT_EQ(answer->record.device_id, std::nullopt);
  EXPECT_EQ(answer->base, server.base());
  EXPECT_TRUE(server.received.contains("Content-Type: application/json"));
  EXPECT_TRUE(server.received.contains(R"("password":"p w")"));
  EXPECT_FALSE(server.received.toLower().contains("authorization"));

  server.connections = 0;
  server.replies = {ScriptedServer::reply(400, R"({"error":"bad"})"), ScriptedServer::reply(201, kAuth)};
  answer = login(twice);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(server.connections, 1);
  EXPECT_EQ(std::get<AuthHttpError>(answer.error()).status, 400);

  server.connections = 0;
  server.replies = {ScriptedServer::reply(200, R"({"user_id":"u"})"), ScriptedServer::reply(200, "{}")};
  answer = login(twice);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(server.connections, 2) << "an answer that does not decode tries the next base";
  EXPECT_TRUE(std::holds_alternative<DescribedError>(answer.error()));
}

TEST(AccountHttp, RefusalsCarryTheServersWordsAndRetryAfter) {
  struct Case {
    int status;
    QByteArray body;
    QString message;
    std::optional<int> retryAfter;
  };
  const Case cases[] = {
      {429, R"({"error":"slow down","retry_after_secs":60})", "slow down", 60},
      {400, R"({"retry_after_secs":5})", R"({"retry_after_secs":5})", 5},
      {409, R"({"error":""})", "", std::nullopt},
      {502, "<html>bad gateway</html>", "<html>bad gateway</html>", std::nullopt},
      {502, "\xff\xfe", "HTTP 502", std::nullopt},
      {500, "", "", std::nullopt},
  };
  ScriptedServer server;
  for (const Case& c : cases) {
    server.replies = {ScriptedServer::reply(c.status, c.body)};
    const auto answer = login({server.base()});
    ASSERT_FALSE(answer.has_value());
    const auto& e = std::get<AuthHttpError>(answer.error());
    EXPECT_EQ(e.status, c.status) << c.body.constData();
    EXPECT_EQ(e.message, c.message) << c.body.constData();
    EXPECT_EQ(e.retryAfterSecs, c.retryAfter) << c.body.constData();
  }
}

TEST(AccountHttp, NothingIsSentWithoutAUsableBaseOrInTheClearOffThisMachine) {
  const auto none = login({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(std::get<UrlLoadingError>(none.error()).code, UrlErrorCode::cannotConnectToHost);
  EXPECT_EQ(std::get<UrlLoadingError>(login({"not a url"}).error()).code, UrlErrorCode::cannotConnectToHost);
  // Refused before any connection is tried (no such host exists on this machine's networks).
  const auto clear = login({"http://10.77.0.1:9"});
  ASSERT_FALSE(clear.has_value());
  EXPECT_TRUE(std::holds_alternative<DescribedError>(clear.error()));

  for (const char* ok : {"https://example.com", "http://127.0.0.1:1", "http://localhost:1", "http://[::1]:1"}) {
    EXPECT_TRUE(isAllowedServerURL(QUrl(ok))) << ok;
  }
  for (const char* no : {"http://10.0.0.1", "http://example.com", "ftp://127.0.0.1", "ws://127.0.0.1"}) {
    EXPECT_FALSE(isAllowedServerURL(QUrl(no))) << no;
  }
}

TEST(AccountHttp, ACallThatOutlastsItsTimeOutEndsAsTimedOut) {
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  AccountHttpClient client;
  const auto answer = await(client.send("GET", QUrl(QString("http://127.0.0.1:%1/").arg(silent.serverPort())), {},
                                        {}, std::chrono::milliseconds(200)));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(std::get<UrlLoadingError>(answer.error()).code, UrlErrorCode::timedOut);
}

// The application's end ends the calls still running and every later one: a request left running kept its
// network manager's thread going into the process's exit, which crashed it.
TEST(AccountHttp, TheApplicationsEndEndsTheCallsStillRunningAndRefusesNewOnes) {
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  const QUrl url(QString("http://127.0.0.1:%1/").arg(silent.serverPort()));
  AccountHttpClient client;
  std::optional<AccountResult<HttpAnswer>> running;
  auto call = [](AccountHttpClient c, QUrl u, std::optional<AccountResult<HttpAnswer>>* out) -> QCoro::Task<> {
    *out = co_await c.send("GET", u, {}, {}, std::chrono::minutes(5));
  };
  auto task = call(client, url, &running);
  ASSERT_TRUE(support::testing::eventually([&] { return silent.hasPendingConnections(); }));

  endHttpTransports();
  ASSERT_TRUE(support::testing::eventually([&] { return running.has_value(); }));
  ASSERT_FALSE(running->has_value());
  EXPECT_EQ(std::get<UrlLoadingError>(running->error()).code, UrlErrorCode::cancelled);
  const auto later = await(client.send("GET", url, {}, {}, std::chrono::minutes(5)));
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(std::get<UrlLoadingError>(later.error()).code, UrlErrorCode::cancelled);
}

TEST(AccountHttp, AnAnswerOverTheBoundEndsTheCall) {
  ScriptedServer server;
  server.replies = {ScriptedServer::reply(200, QByteArray(16 * 1024 * 1024 + 1, 'x')),
                    ScriptedServer::reply(200, QByteArray(1024, 'x'))};
  AccountHttpClient client;
  const auto large = await(client.send("GET", QUrl(server.base() + "/"), {}, {}, std::chrono::seconds(30)));
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(std::get<UrlLoadingError>(large.error()).code, UrlErrorCode::other);
  const auto small = await(client.send("GET", QUrl(server.base() + "/"), {}, {}, std::chrono::seconds(30)));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->body.size(), 1024);
}

TEST(Analytics, AnEventGoesToTheFirstBaseThatAnswersBelow500) {
  ScriptedServer server;
  const QStringList twice{server.base(), server.base()};
  const QByteArray record = R"({"duration_secs":3})";
  server.replies = {ScriptedServer::reply(503, ""), ScriptedServer::reply(200, "{}")};
  await(AccountActions::postAnalyticsEvent(AccountHttpClient(), twice, " tok ", "dev-1", "session", record));
  EXPECT_EQ(server.connections, 2);
  EXPECT_TRUE(server.received.contains("POST /api/v1/analytics/session HTTP/1.1"));
  EXPECT_TRUE(server.received.contains("Authorization: Bearer tok\r\n"));
  EXPECT_TRUE(server.received.contains("X-Device-ID: dev-1"));
  EXPECT_TRUE(server.received.endsWith(record));

  server.connections = 0;
  server.received.clear();
  server.replies = {ScriptedServer::reply(403, ""), ScriptedServer::reply(200, "{}")};
  await(AccountActions::postAnalyticsEvent(AccountHttpClient(), twice, "tok", "dev-1", "activity", {}));
  EXPECT_EQ(server.connections, 1) << "a refusal below 500 is not retried";
  EXPECT_FALSE(server.received.contains("Content-Type")) << "no body, no content type";

  server.connections = 0;
  await(AccountActions::postAnalyticsEvent(AccountHttpClient(), twice, " ", "dev-1", "activity", {}));
  EXPECT_EQ(server.connections, 0) << "signed out, nothing is sent";
}

TEST(ServerRecords, VoiceSettingsLeaveOutWhatIsAbsent) {
  ServerUpdateVoiceSettingsDTO clear;
  clear.clear_key = true;
  EXPECT_EQ(support::json::serialize(clear.toJson()), R"({"clear_key":true})");
  ServerUpdateVoiceSettingsDTO full{"k", false, "https://e", "m"};
  EXPECT_EQ(support::json::serialize(full.toJson()),
            R"({"api_key":"k","clear_key":false,"endpoint":"https://e","model":"m"})");
}

}  // namespace
}  // namespace zv::app::account
