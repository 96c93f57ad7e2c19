// Two services, a host and a client, each with its own node, signed in to the development server on loopback: a
// typed call from the client reaches the host's delegate and its answer comes back decoded; with the host's
// remote-control switch off the client gets the exact refusal; and a large file goes both ways whole, while a
// download the host cuts short fails.
#include <memory>
#include <optional>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include "app/bridge/test_support.hpp"
#include "app/platform/websocket/qt_web_socket_task.hpp"
#include "app/support/json.hpp"
#include "app/support/main_thread_object.hpp"
#include "app/support/testing.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::bridge {
namespace {

using namespace std::chrono_literals;
using support::testing::eventually;

// A host controller that keeps one file in memory: it serves downloads of it and stores uploads into it.
class FileHostDelegate : public testing::RecordingHostDelegate {
 public:
  QCoro::Task<HostRpcReply> handleHostRpc(QString, QString, QString method, QString paramsJson) override {
    const auto params = support::json::parse(paramsJson.toUtf8());
    if (!params || !params->is_object()) co_return HostRpcReply{false, R"({"error":"bad request"})"};
    const auto& p = params->get_object();
    const auto text = [&](const char* key) { return QByteArray::fromStdString(std::string(p.at(key).as_string())); };
    if (method == u"fs.download_chunk") {
      const qsizetype offset = p.at("offset").as_int64();
      const qsizetype end = std::min(offset + p.at("length").as_int64(), servedLength());
      const QByteArray data = file.mid(offset, std::max<qsizetype>(end - offset, 0));
      boost::json::object reply{{"file_name", "big.bin"}, {"total_bytes", file.size()}, {"offset", offset},
                                {"data_base64", data.toBase64().toStdString()}, {"eof", end >= servedLength()}};
      co_return HostRpcReply{true, QString::fromUtf8(support::json::serialize(reply))};
    }
    if (method == u"fs.upload" || method == u"fs.upload_chunk") {
      if (method == u"fs.upload" || p.at("offset").as_int64() == 0) file.clear();
      file += QByteArray::fromBase64(text("data_base64"));
      boost::json::object reply{{"saved_path", "/srv/in/big.bin"}, {"size_bytes", file.size()}};
      co_return HostRpcReply{true, QString::fromUtf8(support::json::serialize(reply))};
    }
    co_return HostRpcReply{false, R"({"error":"unknown method"})"};
  }
  qsizetype servedLength() const { return truncateAt >= 0 ? truncateAt : file.size(); }

  QByteArray file;
  qsizetype truncateAt = -1;  // serves only this much, but announces the whole size
};

QByteArray sha256(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

// Runs a coroutine to its end (generous limit) and gives its result.
template <class T>
std::optional<T> finish(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> { *o = co_await t; }(std::move(task), out);
  eventually([&] { return out->has_value(); }, 10min);
  return *out;
}

// One signed-in device: its service on the real core, and a minimal presence loop (open the socket, register,
// pass frames both ways) in place of the account module's.
struct Device {
  testing::ServiceParts parts;
  std::unique_ptr<ZVCoreService> service;
  std::shared_ptr<platform::QtWebSocketTask> socket;
  QString deviceId;

  void connect(quint16 port, const QString& token, const QString& id, const QString& name) {
    service->setJwtToken(token);
    service->applyDeviceIdentity(id);
    deviceId = id;
    socket = support::shareQObject(new platform::QtWebSocketTask);
    ZVCoreService* s = service.get();
    QObject::connect(socket.get(), &platform::WebSocketTask::opened, s, [this, s, name] {
      s->setActiveWsTask(socket);
      s->externalWsConnected(SavedPresenceSpec{name, 4, 2, "Debian 12", 1920, 1080});
    });
    QObject::connect(socket.get(), &platform::WebSocketTask::textReceived, s,
                     [s](const QString& frame) { s->externalWsMessage(frame); });
    QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/ws/device").arg(port)));
    request.setRawHeader("Authorization", ("Bearer " + token).toUtf8());
    request.setRawHeader("X-Device-ID", id.toUtf8());
    socket->open(request);
  }
  ~Device() {
    service.reset();  // the node first: nothing is sent on the socket afterwards
    socket.reset();
  }
};

class TwoServicesItest : public ::testing::Test {
 protected:
  TwoServicesItest() : dir_(devserver::testing::scratch_dir("app_two_services")) {
    devserver::Options o;
    o.port = 0;
    o.db_path = (dir_ / "state.sqlite3").string();
    o.email_verification = false;
    server_.emplace(o);
    base_ = QString("http://127.0.0.1:%1").arg(server_->port());
  }
  ~TwoServicesItest() override {
    host_.reset();
    client_.reset();
    support::testing::settle();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Registers or signs in on the server's REST API; the answer's access token and device id.
  std::pair<QString, QString> signIn(const char* call, const QString& deviceId) {
    QNetworkRequest request(QUrl(base_ + "/api/v1/auth/" + call));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QByteArray body = QString(R"({"email":"ann@example.com","password":"password1","display_name":"Ann","device_id":"%1"})")
                                .arg(deviceId)
                                .toUtf8();
    std::unique_ptr<QNetworkReply> reply(http_.post(request, body));
    EXPECT_TRUE(eventually([&] { return reply->isFinished(); }));
    const auto answer = support::json::parse(reply->readAll());
    if (!answer || !answer->is_object()) return {};
    const auto& o = answer->get_object();
    return {support::json::toQString(o.at("access_token").as_string()),
            support::json::toQString(o.at("device_id").as_string())};
  }

  std::unique_ptr<Device> device(const char* call, const char* name) {
    auto d = std::make_unique<Device>();
    d->service = std::make_unique<ZVCoreService>(d->parts.environment());
    const auto [token, id] = signIn(call, d->service->localDeviceUUID());
    EXPECT_FALSE(token.isEmpty());
    d->connect(server_->port(), token, id, name);
    EXPECT_TRUE(eventually([&] { return d->service->isSignalingConnected.get(); }))
        << "the device never registered with the server";
    return d;
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  QNetworkAccessManager http_;
  std::unique_ptr<Device> host_;
  std::unique_ptr<Device> client_;
};

TEST_F(TwoServicesItest, ATypedCallReachesTheHostsDelegateAndItsAnswerComesBack) {
  host_ = device("register", "Desk");
  client_ = device("login", "Laptop");
  auto delegate = std::make_shared<testing::RecordingHostDelegate>();
  delegate->reply = {true, R"({"hostname":"desk","os_version":"Debian 12","arch":"x86_64","uptime_sec":42,)"
                           R"("screen_perm":true,"accessibility_perm":true,"screen_size":"1920x1080"})"};
  host_->service->setHostDelegate(delegate);

  std::optional<PeerRpcResult<RemoteDiagInfoResponse>> diag;
  [](ZVCoreService* s, QString target, std::optional<PeerRpcResult<RemoteDiagInfoResponse>>* out) -> QCoro::Task<> {
    *out = co_await s->fetchRemoteDiagnostics(target);
  }(client_->service.get(), host_->deviceId, &diag);
  ASSERT_TRUE(eventually([&] { return diag.has_value(); }));
  ASSERT_TRUE(diag->has_value()) << diag->error().errorDescription().toStdString();
  EXPECT_EQ((*diag)->hostname, "desk");
  EXPECT_EQ((*diag)->uptime_sec, 42);
  EXPECT_EQ((*diag)->active_caller, std::nullopt);
  // The client also asks the host for its snapshot after each device list: only the diagnostics count here.
  const auto diagnostics = [&] {
    std::vector<std::string> out;
    for (const auto& e : delegate->log.entries()) {
      if (e.find("|diag.info|") != std::string::npos) out.push_back(e);
    }
    return out;
  };
  ASSERT_EQ(diagnostics().size(), 1u);
  EXPECT_EQ(diagnostics()[0], "rpc|" + client_->deviceId.toStdString() + "|Laptop|diag.info|{}");

  host_->service->setAllowHostControl(false);
  diag.reset();
  [](ZVCoreService* s, QString target, std::optional<PeerRpcResult<RemoteDiagInfoResponse>>* out) -> QCoro::Task<> {
    *out = co_await s->fetchRemoteDiagnostics(target);
  }(client_->service.get(), host_->deviceId, &diag);
  ASSERT_TRUE(eventually([&] { return diag.has_value(); }));
  ASSERT_FALSE(diag->has_value());
  EXPECT_EQ(diag->error(), ZVPeerRpcError::remote(QString::fromUtf8("对方电脑当前已关闭「允许远控」开关")));
  EXPECT_EQ(diagnostics().size(), 1u) << "the refused call never reached the host controller";
}

TEST_F(TwoServicesItest, A20MegabyteFileGoesBothWaysWholeAndACutShortDownloadFails) {
  host_ = device("register", "Desk");
  client_ = device("login", "Laptop");
  auto delegate = std::make_shared<FileHostDelegate>();
  host_->service->setHostDelegate(delegate);
  host_->service->setHostToolsAllowed(client_->deviceId, true);
  QByteArray file(20 * 1000 * 1000, Qt::Uninitialized);
  for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
  ZVCoreService& client = *client_->service;

  const auto uploaded = finish(client.uploadFileToRemote(host_->deviceId, "Desk", "/srv/in", "big.bin", file, {}));
  ASSERT_TRUE(uploaded);
  ASSERT_TRUE(uploaded->has_value()) << uploaded->error().errorDescription().toStdString();
  EXPECT_EQ(sha256(delegate->file), sha256(file));
  EXPECT_EQ(client.transferRecords.get().front().sizeBytes, file.size());
  EXPECT_EQ(client.notifications.get().front().title, QString::fromUtf8("文件上传完成"));
  EXPECT_EQ(host_->service->notifications.get().front().title, QString::fromUtf8("收到远程文件"));

  const auto downloaded = finish(client.downloadRemoteFileData(host_->deviceId, "Desk", "/srv/in/big.bin", file.size(), {}));
  ASSERT_TRUE(downloaded);
  ASSERT_TRUE(downloaded->has_value()) << downloaded->error().errorDescription().toStdString();
  EXPECT_EQ(sha256((*downloaded)->data), sha256(file));
  EXPECT_FALSE(client.transferRecords.get().front().isUpload);
  EXPECT_EQ(client.notifications.get().front().title, QString::fromUtf8("文件下载完成"));

  delegate->truncateAt = 5 * 1000 * 1000;
  const auto records = client.transferRecords.get().size();
  const auto cut = finish(client.downloadRemoteFileData(host_->deviceId, "Desk", "/srv/in/big.bin", file.size(), {}));
  ASSERT_TRUE(cut);
  ASSERT_FALSE(cut->has_value());
  EXPECT_EQ(cut->error().errorDescription(),
            QString::fromUtf8("下载未完成：文件应有 20000000 字节，实际收到 5000000 字节"));
  EXPECT_EQ(client.transferRecords.get().size(), records) << "nothing recorded";
  EXPECT_EQ(client.activeBulkTransferCount(), 0);
}

}  // namespace
}  // namespace zv::app::bridge
