// The host's memory for whole-file uploads of 8 MB: 20 from a device the host's gate refuses, then 20 from a device
// of the account, each handed to the host as the core hands a request over (the recording core raises the request
// slot with the JSON text), served by the host controller with its real file tool into a scratch home. Printed:
// the peak of the process's resident memory above its level before each series, beside the request's own text.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/bridge/test_support.hpp"
#include "app/fake_core/fake_core.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/audio_capture/fake_audio_capture.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/fake_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/fake_window_control.hpp"
#include "app/support/json.hpp"
#include "app/support/testing.hpp"

namespace {

using namespace zv::app;

constexpr int kUploads = 20;
constexpr qsizetype kFileBytes = 8 * 1024 * 1024;
const char* const kTrusted = "6f1c2a9e-0000-4000-8000-00000000a001";
const char* const kStranger = "6f1c2a9e-0000-4000-8000-00000000b002";

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Starts the peak anew at the current level.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

bridge::RemoteDeviceModel device(const char* id) {
  bridge::RemoteDeviceModel d;
  d.device_id = QString::fromLatin1(id);
  d.device_name = QStringLiteral("笔记本");
  d.platform = QStringLiteral("linux");
  d.role = QStringLiteral("desktop");
  d.online = true;
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir scratch;
  const QString home = QDir(scratch.path()).canonicalPath() + "/home";
  const QString receive = home + "/Downloads/ZVRemote";
  QDir().mkpath(receive);

  bridge::testing::ServiceParts parts;
  auto service = std::make_unique<bridge::ZVCoreService>(parts.environment(), true);
  const ZvNodeHandle node = fakecore::lastNode();
  if (!node) {
    std::fprintf(stderr, "the recording core is not the one linked\n");
    return 1;
  }
  host::HostControllerParts host;
  host.capture = std::make_shared<platform::FakeScreenCapture>();
  host.encoderBackend = std::make_shared<platform::FakeHevcEncoderBackend>();
  host.audioCapture = std::make_shared<platform::FakeAudioCapture>();
  host.input = std::make_shared<platform::FakeInputInjection>();
  host.windows = std::make_shared<platform::FakeWindowControl>();
  host.runWatchdogTimer = false;
  host.tools.files.home = home.toStdString();
  host.tools.files.receiveFolder = [receive] { return receive; };
  host.tools.files.stagingRoot = (scratch.path() + "/staging").toStdString();
  auto controller = host::HostController::create(service.get(), std::move(host));
  service->setHostDelegate(controller);
  service->directory.devices.set({device(kTrusted)});
  const CBridgeCallback table = fakecore::table(node);

  QByteArray bytes(kFileBytes, Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string payload = support::json::serialize(bridge::RemoteFSUploadRequest{receive, "upload.bin", bytes.toBase64()}.toJson())
                                  .toStdString();
  bytes = QByteArray();

  // Each request, then its answer; the saved file goes again so that every upload lands under the same name.
  const auto series = [&](const char* sender, bool accepted) {
    int served = 0;
    for (int i = 0; i < kUploads; ++i) {
      fakecore::clearCalls(node);
      const std::string id = "r" + std::to_string(i);
      table.on_peer_rpc_request(table.context, sender, "笔记本", id.c_str(), "fs.upload", payload.c_str());
      if (!support::testing::eventually([&] { return !fakecore::callsOf(node, "zv_node_reply_peer_rpc").empty(); })) break;
      const std::string reply = fakecore::callsOf(node, "zv_node_reply_peer_rpc").front();
      if (reply.find("|1|") != std::string::npos) ++served;
      QFile::remove(receive + "/upload.bin");
    }
    return served == (accepted ? kUploads : 0);
  };
  const auto measure = [&](const char* what, const char* sender, bool accepted) {
    support::testing::settle();
    const long before = statusKb("VmRSS");
    resetPeak();
    const bool ok = series(sender, accepted);
    const long peak = statusKb("VmHWM");
    std::printf("%-34s peak above the start %7.1f MB%s\n", what, (peak - before) / 1024.0, ok ? "" : "  (answers wrong)");
    return ok;
  };
  std::printf("%d uploads of %lld bytes each; the request's own text: %.1f MB\n", kUploads,
              static_cast<long long>(kFileBytes), static_cast<double>(payload.size()) / (1024.0 * 1024.0));
  bool ok = measure("refused (not a device of the account)", kStranger, false);
  ok = measure("accepted (a device of the account)", kTrusted, true) && ok;

  service->setHostDelegate({});
  controller.reset();
  service.reset();
  support::testing::settle();
  return ok ? 0 : 1;
}
