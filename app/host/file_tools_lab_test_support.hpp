#pragma once
// For end-to-end tests of the host's file tool (header only, with GoogleTest): a host service whose controller
// serves a scratch home with the real file tool on doubles of the desktop, and a client service that the host
// lets use its tools, each with its node in a network namespace of its own, signed in to the development server
// in a middle one.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/audio_capture/fake_audio_capture.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/fake_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/fake_window_control.hpp"
#include "app/support/testing.hpp"

namespace zv::app::host::testing {

class FileToolsLab : public ::testing::Test {
 protected:
  ~FileToolsLab() override {
    if (host_) host_->service->setHostDelegate({});
    controller_.reset();
    host_.reset();
    client_.reset();
    support::testing::settle();
  }
  // The namespaces, the server and both services signed in; the host named hostName.
  void startServices(const char* hostName) {
    ASSERT_EQ(lab_.start(), "");
    middle_.emplace(lab_.middle_ns());
    ASSERT_EQ(middle_->failure(), "");
    host_ = device(lab_.host_ns(), "register", hostName);
    ASSERT_TRUE(host_);
    client_ = device(lab_.client_ns(), "login", "笔记本");
    ASSERT_TRUE(client_);
  }
  // The host's controller serves home with receive as its receive folder; the client may use the tools once the
  // host's device list names it as a device of the account. Then the host's record as the client sees it.
  std::optional<bridge::RemoteDeviceModel> serveFiles(const QString& home, const QString& receive) {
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
    parts.tools.terminal = terminal;
    controller_ = HostController::create(host_->service.get(), std::move(parts));
    host_->service->setHostDelegate(controller_);
    const bool known = support::testing::eventually([&] {
      const auto& list = host_->service->directory.devices.get();
      return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.device_id == client_->deviceId; });
    });
    if (!known) return std::nullopt;
    return bridge::testing::onlineDevice(*client_->service, host_->deviceId);
  }
  // A home under scratch holding big.bin with bigBin's bytes and the receive folder Downloads/ZVRemote, served.
  std::optional<bridge::RemoteDeviceModel> serveScratchHome(const QTemporaryDir& scratch, const QByteArray& bigBin) {
    home = QDir(scratch.path()).canonicalPath() + "/home";
    receive = home + "/Downloads/ZVRemote";
    if (!QDir().mkpath(receive) || !writeFile(home + "/big.bin", bigBin)) return std::nullopt;
    return serveFiles(home, receive);
  }
  // size bytes of a pattern that repeats only after many megabytes.
  static QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
    return bytes;
  }
  static bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
  static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString home;
  QString receive;
  // The host's terminal tool as serveFiles makes it; by default it refuses every command.
  host_tools::TerminalSettings terminal;
  node::testing::LabNetwork lab_{{}};
  std::optional<bridge::testing::InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<bridge::testing::LabDevice> host_;
  std::unique_ptr<bridge::testing::LabDevice> client_;
  std::shared_ptr<HostController> controller_;

 private:
  std::unique_ptr<bridge::testing::LabDevice> device(const std::string& ns, const char* call, const char* name) {
    auto d = bridge::testing::makeLabDevice(lab_, http_, ns, call, name);
    if (!d) {
      ADD_FAILURE() << d.error();
      return nullptr;
    }
    return std::move(*d);
  }
};

}  // namespace zv::app::host::testing
