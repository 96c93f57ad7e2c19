// File transfer between two services whose nodes sit in network namespaces of their own, over a direct session
// (the client dials the host through the development server in a middle namespace that routes between them):
// a 50 MB file downloaded from the host's file tool and uploaded to it, chunk by chunk over the session's peer
// RPC. Beside them, in the same run and on the same veth path, the same bytes over a plain TCP socket pair (a copy
// with nothing but the kernel's stream in between) and over one ordered data channel of our own peer connections
// (what the peer RPC's channel could carry at most), so the cost of the chunked calls is visible. Figures are
// bytes of file per second. Needs root and the ip tool.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/bridge/lab_services_test_support.hpp"
#include "app/host/host_controller.hpp"
#include "app/platform/audio_capture/fake_audio_capture.hpp"
#include "app/platform/hevc_encoder/fake_hevc_encoder.hpp"
#include "app/platform/input_injection/fake_input_injection.hpp"
#include "app/platform/screen_capture/fake_screen_capture.hpp"
#include "app/platform/workspace/fake_window_control.hpp"
#include "bench/ordered_bulk_link.hpp"

namespace {

using namespace std::chrono_literals;
using zv::app::bridge::ZVCoreService;
using zv::app::host::HostController;
using zv::app::bridge::testing::InNamespace;
using zv::app::bridge::testing::LabDevice;
using zv::node::testing::LabNetwork;
namespace support = zv::app::support;

constexpr qsizetype kFileBytes = 50 * 1000 * 1000;
constexpr int kIterations = 3;
const char* const kHostName = "书房的电脑";

QByteArray file_bytes() {
  QByteArray file(kFileBytes, Qt::Uninitialized);
  for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
  return file;
}

// The lab, its two signed-in services and the client's session with the host, made once for every benchmark.
class Lab {
 public:
  // Made by the first benchmark; released before the application object.
  static Lab& get() {
    if (!instance) instance.reset(new Lab);
    return *instance;
  }
  static inline std::unique_ptr<Lab> instance;
  ~Lab() {
    if (host_) host_->service->setHostDelegate({});
    controller_.reset();
    host_.reset();
    client_.reset();
    support::testing::settle();
  }

  std::string failure;
  const QByteArray file = file_bytes();
  // The host's home: the file to download, and the receive folder uploads land in.
  QTemporaryDir scratch;
  const QString home = QDir(scratch.path()).canonicalPath() + "/home";
  const QString receive = home + "/Downloads/ZVRemote";

  ZVCoreService& client() { return *client_->service; }
  const QString& host_id() const { return host_->deviceId; }
  const LabNetwork& network() const { return lab_; }
  static QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  Lab() {
    failure = lab_.start();
    if (!failure.empty()) return;
    middle_.emplace(lab_.middle_ns());
    if (failure = middle_->failure(); !failure.empty()) return;
    auto madeHost = zv::app::bridge::testing::makeLabDevice(lab_, http_, lab_.host_ns(), "register", kHostName);
    if (!madeHost) {
      failure = madeHost.error();
      return;
    }
    host_ = std::move(*madeHost);
    auto madeClient = zv::app::bridge::testing::makeLabDevice(lab_, http_, lab_.client_ns(), "login", "笔记本");
    if (!madeClient) {
      failure = madeClient.error();
      return;
    }
    client_ = std::move(*madeClient);
    if (failure = serve_files(); !failure.empty()) return;
    const auto host = zv::app::bridge::testing::onlineDevice(client(), host_->deviceId);
    if (!host) {
      failure = "the host is not listed online";
      return;
    }
    client().connectToDevice(*host, 1, 60, false);
    const QString connected = QString::fromUtf8("成功连入远程桌面「") + QString::fromUtf8(kHostName) + "」";
    if (!support::testing::eventually([&] { return client_->logged(connected); }, 60s)) {
      failure = "the session never connected" + client_->logText();
      return;
    }
    if (client().clientSession.telemetry.get().isRelay) failure = "the session runs through a relay, not directly";
  }

  // A host controller on doubles of the desktop, with its real file tool over home.
  std::string serve_files() {
    QDir().mkpath(receive);
    QFile f(home + "/big.bin");
    if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) return "cannot write the host's file";
    f.close();
    zv::app::host::HostControllerParts parts;
    parts.capture = std::make_shared<zv::app::platform::FakeScreenCapture>();
    parts.encoderBackend = std::make_shared<zv::app::platform::FakeHevcEncoderBackend>();
    parts.audioCapture = std::make_shared<zv::app::platform::FakeAudioCapture>();
    parts.input = std::make_shared<zv::app::platform::FakeInputInjection>();
    parts.windows = std::make_shared<zv::app::platform::FakeWindowControl>();
    parts.tools.files.home = home.toStdString();
    parts.tools.files.receiveFolder = [dir = receive] { return dir; };
    parts.tools.files.stagingRoot = (scratch.path() + "/staging").toStdString();
    controller_ = HostController::create(host_->service.get(), std::move(parts));
    host_->service->setHostDelegate(controller_);
    return {};
  }

  LabNetwork lab_{{}};
  std::optional<InNamespace> middle_;
  QNetworkAccessManager http_;
  std::unique_ptr<LabDevice> host_;
  std::unique_ptr<LabDevice> client_;
  std::shared_ptr<HostController> controller_;
};

void BM_SessionUpload(benchmark::State& state) {
  Lab& lab = Lab::get();
  if (!lab.failure.empty()) return state.SkipWithError(lab.failure.c_str());
  for (auto _ : state) {
    const auto done = support::testing::await(
        lab.client().uploadFileToRemote(lab.host_id(), QString::fromUtf8(kHostName), lab.receive, "up.bin", lab.file, {}));
    if (!done || Lab::contents(done->saved_path) != lab.file) return state.SkipWithError("the upload did not arrive whole");
    state.PauseTiming();
    QFile::remove(done->saved_path);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kFileBytes) * state.iterations());
}

void BM_SessionDownload(benchmark::State& state) {
  Lab& lab = Lab::get();
  if (!lab.failure.empty()) return state.SkipWithError(lab.failure.c_str());
  for (auto _ : state) {
    const auto done = support::testing::await(lab.client().downloadRemoteFileData(
        lab.host_id(), QString::fromUtf8(kHostName), lab.home + "/big.bin", kFileBytes, {}));
    if (!done || done->data != lab.file) return state.SkipWithError("the download did not arrive whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kFileBytes) * state.iterations());
}

// One "fs.download_chunk" call of state.range(0) bytes after the other, walking through the file: how the cost of
// a call splits into what every call pays and what each byte does.
void BM_SessionChunkCall(benchmark::State& state) {
  Lab& lab = Lab::get();
  if (!lab.failure.empty()) return state.SkipWithError(lab.failure.c_str());
  const std::int64_t length = state.range(0);
  std::int64_t offset = 0;
  const QString method = QStringLiteral("fs.download_chunk");
  for (auto _ : state) {
    const QByteArray payload = zv::app::support::json::serialize(
        zv::app::bridge::RemoteFSChunkDownloadRequest{lab.home + "/big.bin", offset, length}.toJson());
    const auto reply = support::testing::await(lab.client().callPeerRpcRaw(lab.host_id(), method, payload, 20));
    if (!reply) return state.SkipWithError("the chunk call failed");
    offset = (offset + length) % (kFileBytes - length);
  }
  state.SetBytesProcessed(length * state.iterations());
}

// ---- the reference: one TCP connection from the client's namespace to the host's ----

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A connected pair: `client` made in the client's namespace, `host` accepted in the host's.
struct TcpPair {
  int client = -1;
  int host = -1;
  std::string failure;

  explicit TcpPair(const LabNetwork& lab) {
    int listener = -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, LabNetwork::host_ip().c_str(), &at.sin_addr);
    // A socket stays in the namespace it was made in, whichever thread uses it later.
    failure = zv::ice::testing::run_in_namespace(lab.host_ns(), [&] { listener = ::socket(AF_INET, SOCK_STREAM, 0); });
    if (failure.empty()) failure = zv::ice::testing::run_in_namespace(lab.client_ns(), [&] {
      client = ::socket(AF_INET, SOCK_STREAM, 0);
    });
    socklen_t length = sizeof at;
    if (failure.empty() && (listener < 0 || client < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
                            ::listen(listener, 1) != 0 ||
                            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0 ||
                            ::connect(client, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
                            (host = ::accept(listener, nullptr, nullptr)) < 0)) {
      failure = "the TCP pair did not connect";
    }
    if (listener >= 0) ::close(listener);
  }
  ~TcpPair() {
    if (client >= 0) ::close(client);
    if (host >= 0) ::close(host);
  }
};

// Each iteration: the sender writes the file, the receiver reads all of it and answers one byte.
void tcp_copy(benchmark::State& state, bool upload) {
  Lab& lab = Lab::get();
  if (!lab.failure.empty()) return state.SkipWithError(lab.failure.c_str());
  TcpPair pair(lab.network());
  if (!pair.failure.empty()) return state.SkipWithError(pair.failure.c_str());
  const int sender = upload ? pair.client : pair.host;
  const int receiver = upload ? pair.host : pair.client;
  QByteArray received(kFileBytes, Qt::Uninitialized);
  for (auto _ : state) {
    bool read_ok = false;
    std::thread reader([&] {
      char ack = 1;
      read_ok = read_all(receiver, received.data(), kFileBytes) && write_all(receiver, &ack, 1);
    });
    char ack = 0;
    const bool sent = write_all(sender, lab.file.constData(), kFileBytes) && read_all(sender, &ack, 1);
    reader.join();
    if (!sent || !read_ok || received != lab.file) return state.SkipWithError("the TCP copy did not arrive whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kFileBytes) * state.iterations());
}

void BM_TcpUpload(benchmark::State& state) { tcp_copy(state, true); }
void BM_TcpDownload(benchmark::State& state) { tcp_copy(state, false); }

// ---- the reference: one bulk data channel from the host's namespace to the client's ----

void BM_DataChannelDownload(benchmark::State& state) {
  Lab& lab = Lab::get();
  if (!lab.failure.empty()) return state.SkipWithError(lab.failure.c_str());
  zv::bench::BulkLink link;
  if (auto failure = link.open(lab.network().host_ns(), lab.network().client_ns()); !failure.empty()) {
    return state.SkipWithError(failure.c_str());
  }
  for (auto _ : state) {
    const std::uint64_t target = link.received_now() + kFileBytes;
    link.send(kFileBytes);
    link.wait_received(target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kFileBytes) * state.iterations());
}

BENCHMARK(BM_SessionUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_TcpUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_SessionDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_TcpDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);
BENCHMARK(BM_SessionChunkCall)->Arg(65536)->Arg(262144)->Arg(1048576)->Arg(4194304)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(20);
BENCHMARK(BM_DataChannelDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations);

}  // namespace

// The services run on the thread of a Qt application object, as in the program.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Lab::instance.reset();
  benchmark::Shutdown();
  return 0;
}
