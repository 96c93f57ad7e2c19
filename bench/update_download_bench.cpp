// The update download's memory: the peak resident set of this process while a bundle of 200 MB comes over TLS on
// loopback from zv-devserver (a process of its own, which serves the release folder) into a file, beside this
// process's resident set before the download and the resident set of the idle program (zvremote on Xvfb with
// openbox, read once it has said that its main window is shown, through the same file an update's swap waits
// for). One download; the figures are counters.
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/testing/xvfb_test_support.hpp"
#include "app/support/tls_settings.hpp"
#include "app/update/relaunch_script.hpp"
#include "app/update/update_download.hpp"
#include "bench/usage.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zv::app;
namespace dt = zv::devserver::testing;
using platform::testing::ChildProcess;
using platform::testing::waitFor;

constexpr std::int64_t kBundleBytes = 200'000'000;

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// zv-devserver serving folder over TLS on a port it picks; its base address once it serves.
struct Devserver {
  Devserver(const fs::path& dir, const dt::TestPki& pki)
      : log(dir / "devserver.log"),
        process({ZV_DEVSERVER_PROGRAM, "--listen", "127.0.0.1:0", "--db", (dir / "dev.db").string(), "--tls-cert",
                 pki.cert.string(), "--tls-key", pki.key.string(), "--release-dir", (dir / "release").string()},
                {}, -1, {}, log.string()) {
    const std::regex serving(R"(serving (https://127\.0\.0\.1:\d+))");
    waitFor([&] {
      std::smatch match;
      const std::string text = readAll(log);
      if (std::regex_search(text, match, serving)) base = match[1];
      return !base.empty();
    });
  }
  fs::path log;
  ChildProcess process;
  std::string base;
};

// The program started on a desktop of its own, idle on its first screen, with a fresh configuration.
double idleProgramMiB(const fs::path& dir) {
  platform::testing::XvfbServer xvfb;
  platform::testing::OpenboxManager openbox(xvfb.display());
  if (!xvfb.ready() || !openbox.ready()) return 0;
  fs::create_directories(dir / "config/zvremote");
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  std::ofstream(dir / "config/zvremote/zvremote.ini") << "[General]\nzv.serverURL=http://127.0.0.1:9\n";
  const fs::path started = dir / "started";
  ChildProcess program({ZVREMOTE_PROGRAM},
                       {"DISPLAY=" + xvfb.display(), "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(), "HOME=" + dir.string(),
                        std::string(update::kStartedFileVariable) + "=" + started.string()},
                       -1, {}, (dir / "program.log").string());
  if (!waitFor([&] { return fs::exists(started); }, 60000)) return 0;
  // Settled: what the first screen's start-up work leaves resident.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return zv::bench::status_mib("VmRSS:", std::to_string(program.pid()));
}

void BM_UpdateDownloadMemory(benchmark::State& state) {
  const fs::path dir = dt::scratch_dir("update_download_bench");
  const dt::TestPki pki(dir);
  fs::create_directories(dir / "release");
  fs::create_directories(dir / "work");
  {
    std::ofstream bundle(dir / "release/bundle.tar.gz", std::ios::binary);
    const std::string block(1 << 20, 'z');
    for (std::int64_t left = kBundleBytes; left > 0; left -= static_cast<std::int64_t>(block.size())) {
      bundle.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
    }
  }
  Devserver server(dir, pki);
  if (!pki.ok || server.base.empty()) {
    state.SkipWithError("no test certificates or no zv-devserver");
    return;
  }
  const double idle = idleProgramMiB(dir / "program");

  for (auto _ : state) {
    update::DownloadRequest request;
    request.url = QUrl(QString::fromStdString(server.base + "/downloads/bundle.tar.gz"));
    request.destination = QString::fromStdString((dir / "work/bundle.tar.gz").string());
    request.expectedSizeFallback = kBundleBytes;
    request.maxBytes = kBundleBytes;
    request.extraCAs = support::loadCertificates(QString::fromStdString(pki.ca.string()));
    QEventLoop loop;
    std::optional<update::DownloadResult> result;
    update::BundleDownload download(request, [](std::int64_t, std::int64_t) {},
                                    [&](const update::DownloadResult& r) {
                                      result = r;
                                      loop.quit();
                                    });
    const double before = zv::bench::status_mib("VmRSS:");
    zv::bench::reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    download.start();
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || !*result) {
      state.SkipWithError("the download failed");
      break;
    }
    state.counters["download_MB"] = static_cast<double>(fs::file_size(dir / "work/bundle.tar.gz")) / 1e6;
    state.counters["download_s"] = seconds;
    state.counters["peak_rss_during_download_MiB"] = zv::bench::peak_rss_mib();
    state.counters["rss_before_download_MiB"] = before;
    state.counters["idle_program_rss_MiB"] = idle;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_UpdateDownloadMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
