// The host's file tool on its own thread, without the network: listing a folder of 10,000 files (the access
// rules, one look at each entry, the sort a file browser uses, the JSON reply) beside the floor in the same run,
// reading the same folder's entries and looking at each once; and serving one download chunk of the sizes the
// client asks for (the rules, one descriptor, the read, Base64 and the JSON reply) beside reading those bytes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/host_tools/file_tool.hpp"

namespace {

using zv::app::host_tools::FileAccessSettings;
using zv::app::host_tools::FileTool;

constexpr int kEntries = 10'000;

constexpr qint64 kFileBytes = 50 * 1000 * 1000;

struct Folder {
  QTemporaryDir scratch;
  QString home = scratch.path() + "/home";
  QString listed = home + "/Documents";
  QString big = home + "/big.bin";
  Folder() {
    QDir().mkpath(listed);
    for (int i = 0; i < kEntries; ++i) {
      QFile f(listed + QStringLiteral("/report %1 draft.txt").arg(i * 7919 % kEntries));
      if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
    QFile f(big);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(kFileBytes, 'z'));
  }
  FileAccessSettings settings() {
    FileAccessSettings s;
    s.home = home.toStdString();
    s.receiveFolder = [this] { return home; };
    s.stagingRoot = (scratch.path() + "/staging").toStdString();
    return s;
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_ToolListsTenThousandEntries(benchmark::State& state) {
  Folder& f = folder();
  FileTool tool(f.settings());
  const QByteArray params = "{\"path\":\"" + f.listed.toUtf8() + "\"}";
  for (auto _ : state) {
    const auto reply = tool.serve({"dev", "fs.list", params, std::nullopt});
    if (!reply.ok) return state.SkipWithError("the listing failed");
    benchmark::DoNotOptimize(reply.json.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_ReaddirAndStatAlone(benchmark::State& state) {
  Folder& f = folder();
  const QByteArray path = f.listed.toUtf8();
  for (auto _ : state) {
    DIR* dir = ::opendir(path.constData());
    if (!dir) return state.SkipWithError("cannot open the folder");
    int seen = 0;
    while (const dirent* e = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++seen;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// One chunk of state.range(0) bytes, walking through the file.
void BM_ToolServesADownloadChunk(benchmark::State& state) {
  Folder& f = folder();
  FileTool tool(f.settings());
  const qint64 length = state.range(0);
  qint64 offset = 0;
  for (auto _ : state) {
    const QByteArray params = QStringLiteral(R"({"path":"%1","offset":%2,"length":%3})")
                                  .arg(f.big)
                                  .arg(offset)
                                  .arg(length)
                                  .toUtf8();
    const auto reply = tool.serve({"dev", "fs.download_chunk", params, std::nullopt});
    if (!reply.ok) return state.SkipWithError("the chunk failed");
    offset = (offset + length) % (kFileBytes - length);
  }
  state.SetBytesProcessed(state.iterations() * length);
}

void BM_PreadAlone(benchmark::State& state) {
  Folder& f = folder();
  const int fd = ::open(f.big.toUtf8().constData(), O_RDONLY);
  QByteArray buffer(state.range(0), Qt::Uninitialized);
  qint64 offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), offset));
    offset = (offset + buffer.size()) % (kFileBytes - buffer.size());
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ToolListsTenThousandEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirAndStatAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolServesADownloadChunk)->Arg(256 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadAlone)->Arg(256 * 1024)->Arg(4 * 1024 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace
