// The host's file tools end to end: a host service whose controller serves a scratch home folder and a client
// service, each with its node in a network namespace of its own, signed in to the development server in a middle
// namespace. The client browses the host's home, downloads a 50 MB file in chunks with its progress rising to the
// end, and uploads a part of it back twice (the second copy under a new name); every copy compared byte for byte.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/bridge/transfer_checks.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/audio_capture/fake_audio_capture.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/fake_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/fake_window_control.hpp"

namespace zv::app::host {
namespace {

using namespace std::chrono_literals;
using bridge::testing::finish;
using bridge::testing::InNamespace;
using bridge::testing::LabDevice;
using bridge::testing::sha256;
using support::testing::eventually;

constexpr qsizetype kFileBytes = 50 * 1000 * 1000;

class HostFileToolsNetns : public ::testing::Test {
 protected:
  ~HostFileToolsNetns() override {
    if (host_) host_->service->setHostDelegate({});
    controller_.reset();
    host_.reset();
    client_.reset();
    support::testing::settle();
  }
  std::unique_ptr<LabDevice> device(const std::string& ns, const char* call, const char* name) {
    auto d = bridge::testing::makeLabDevice(lab_, http_, ns, call, name);
    if (!d) {
      ADD_FAILURE() << d.error();
      return nullptr;
    }
    return std::move(*d);
  }
  // A controller on doubles of the desktop, with the real file tool over home.
  void serveFiles(const QString& home, const QString& receive) {
    HostControllerParts parts;
    parts.capture = std::make_shared<platform::FakeScreenCapture>();
    parts.encoderBackend = std::make_shared<platform::FakeHevcEncoderBackend>();
    parts.audioCapture = std::make_shared<platform::FakeAudioCapture>();
    parts.input = std::make_shared<platform::FakeInputInjection>();
    parts.windows = std::make_shared<platform::FakeWindowControl>();
    parts.runWatchdogTimer = false;
    parts.tools.files.home = home.toStdString();
    parts.tools.files.receiveFolder = [receive] { return receive; };
    parts.tools.files.stagingRoot = (home + "/../staging").toStdString();
    controller_ = HostController::create(host_->service.get(), std::move(parts));
    host_->service->setHostDelegate(controller_);
  }
  static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  node::testing::LabNetwork lab_{{}};
  std::optional<InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<LabDevice> host_;
  std::unique_ptr<LabDevice> client_;
  std::shared_ptr<HostController> controller_;
};

TEST_F(HostFileToolsNetns, BrowsesTheHomeDownloadsInChunksAndUploadsBack) {
  ASSERT_EQ(lab_.start(), "");
  middle_.emplace(lab_.middle_ns());
  ASSERT_EQ(middle_->failure(), "");
  host_ = device(lab_.host_ns(), "register", "书房的电脑");
  ASSERT_TRUE(host_);
  client_ = device(lab_.client_ns(), "login", "笔记本");
  ASSERT_TRUE(client_);

  QTemporaryDir scratch;
  const QString home = QDir(scratch.path()).canonicalPath() + "/home";
  const QString receive = home + "/Downloads/ZVRemote";
  ASSERT_TRUE(QDir().mkpath(receive));
  QByteArray file(kFileBytes, Qt::Uninitialized);
  for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
  {
    QFile f(home + "/big.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(file), file.size());
  }
  serveFiles(home, receive);
  // The user let the client use the tools; the host must know the client as a device of its account.
  host_->service->setHostToolsAllowed(client_->deviceId, true);
  ASSERT_TRUE(eventually([&] {
    const auto& list = host_->service->directory.devices.get();
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.device_id == client_->deviceId; });
  }));
  bridge::ZVCoreService& client = *client_->service;
  ASSERT_TRUE(bridge::testing::onlineDevice(client, host_->deviceId));
  const QString hostId = host_->deviceId;

  const auto listing = finish(client.listRemoteDirectory(hostId, home));
  ASSERT_TRUE(listing && listing->has_value()) << (listing ? listing->error().errorDescription().toStdString() : "");
  const auto& items = (*listing)->items;
  ASSERT_EQ(items.size(), 2u) << "Downloads and big.bin";
  EXPECT_EQ(items[0].name, "Downloads");
  EXPECT_EQ(items[1].path, home + "/big.bin");
  EXPECT_EQ(items[1].size_bytes, kFileBytes);

  std::vector<double> progress;
  const auto downloaded = finish(client.downloadRemoteFileData(hostId, QString::fromUtf8("书房的电脑"), home + "/big.bin",
                                                               kFileBytes, [&](double p) { progress.push_back(p); }));
  ASSERT_TRUE(downloaded && downloaded->has_value()) << client_->logText();
  EXPECT_EQ(sha256((*downloaded)->data), sha256(file));
  ASSERT_GT(progress.size(), 10u) << "the download went in chunks";
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);

  // Back in chunks: the first 3 MB, twice.
  const QByteArray part = file.left(3 * 1000 * 1000);
  for (const char* saved : {"big.bin", "big_2.bin"}) {
    std::vector<double> sent;
    const auto uploaded = finish(client.uploadFileToRemote(hostId, QString::fromUtf8("书房的电脑"), receive, "big.bin",
                                                           part, [&](double p) { sent.push_back(p); }));
    ASSERT_TRUE(uploaded && uploaded->has_value()) << client_->logText();
    EXPECT_EQ((*uploaded)->saved_path, receive + "/" + saved);
    EXPECT_EQ(sha256(contents(receive + "/" + saved)), sha256(part)) << saved;
    EXPECT_GT(sent.size(), 10u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), 1.0);
  }
  EXPECT_EQ(QDir(home + "/../staging").entryList(QDir::Files).size(), 0) << "nothing staged is left";
}

}  // namespace
}  // namespace zv::app::host
