// Files sent and received: only regular files are read (a device, a pipe and a growing file neither hang nor
// fill memory), the size limits at the limit and one byte over, chunk gaps, duplicates and short uploads,
// taken names that keep both files, and the staging of uploads (private, bound to the caller, bounded, expired).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QDateTime>

#include "app/host_tools/file_tool_test_support.hpp"
#include "app/host_tools/file_transfer.hpp"
#include "app/host_tools/host_tool_texts.hpp"

namespace zv::app::host_tools {
namespace {

using peer_rpc::RemoteFSChunkDownloadResponse;
using peer_rpc::RemoteFSDownloadResponse;
using peer_rpc::RemoteFSUploadResponse;
using support::json::toJsonString;

class FileTransferTest : public testing::FileToolTest {
 protected:
  HostToolReply chunk(const QString& path, std::int64_t offset, std::int64_t length) {
    return call("fs.download_chunk", boost::json::object{{"path", toJsonString(path)}, {"offset", offset}, {"length", length}});
  }
  HostToolReply put(const QString& id, std::int64_t offset, std::int64_t total, const QByteArray& bytes, bool last,
                    const QString& name = "up.bin", const QString& caller = "dev-a") {
    return call("fs.upload_chunk",
                boost::json::object{{"transfer_id", toJsonString(id)}, {"dir_path", toJsonString(receive)},
                                    {"file_name", toJsonString(name)}, {"offset", offset}, {"total_bytes", total},
                                    {"data_base64", toJsonString(QString::fromLatin1(bytes.toBase64()))}, {"is_final", last}},
                caller);
  }
  HostToolReply whole(const QString& name, const QByteArray& bytes) {
    return call("fs.upload", boost::json::object{{"dir_path", toJsonString(receive)}, {"file_name", toJsonString(name)},
                                                 {"data_base64", toJsonString(QString::fromLatin1(bytes.toBase64()))}});
  }
  QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(FileTransferTest, OnlyRegularFilesAreReadAndNothingWaitsOnADeviceOrAPipe) {
  const QString fifo = home + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  QDir().mkpath(home + "/Documents");
  ASSERT_TRUE(QFile::link("/dev/zero", home + "/Documents/zero"));
  const struct {
    const char* what;
    QString path;
    QString refusal;
  } cases[] = {
      {"/dev/zero", "/dev/zero", texts::protectedPath()},
      {"a link to /dev/zero", home + "/Documents/zero", texts::protectedPath()},
      {"a FIFO nobody writes to", fifo, texts::notARegularFile()},
      {"a folder", home, texts::fileMissingOrFolder()},
      {"nothing", home + "/missing", texts::fileMissingOrFolder()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(call("fs.download", at(c.path))), c.refusal) << c.what;
    EXPECT_EQ(errorOf(chunk(c.path, 0, 65536)), c.refusal) << c.what;
  }
  if (::geteuid() == 0) {
    // A character device outside the protected folders (root only: mknod).
    const QString device = home + "/zero";
    ASSERT_EQ(::mknod(device.toUtf8().constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
    EXPECT_EQ(errorOf(call("fs.download", at(device))), texts::notARegularFile());
  }
}

TEST_F(FileTransferTest, AGrowingFileIsNeverSentPastTheLimit) {
  const QString path = write(receive + "/log.bin", pattern(TransferLimits::kWholeFileBytes - 4096));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    QFile f(path);
    if (!f.open(QIODevice::Append)) return;
    const QByteArray block(64 * 1024, 'x');
    while (!stop && f.size() < 3 * TransferLimits::kWholeFileBytes) f.write(block), f.flush();
  });
  for (int i = 0; i < 20; ++i) {
    const auto reply = call("fs.download", at(path));
    if (reply.ok) {
      EXPECT_LE(decoded<RemoteFSDownloadResponse>(reply).size_bytes, TransferLimits::kWholeFileBytes);
    } else {
      EXPECT_TRUE(errorOf(reply).startsWith(QString::fromUtf8("请升级使用分片下载通道"))) << errorOf(reply).toStdString();
    }
    const auto part = decoded<RemoteFSChunkDownloadResponse>(chunk(path, 0, 100'000'000));
    EXPECT_LE(QByteArray::fromBase64(part.data_base64).size(), TransferLimits::kMaxChunkBytes);
  }
  stop = true;
  writer.join();
}

TEST_F(FileTransferTest, SizeLimitsHoldAtTheLimitAndRefuseOneByteOver) {
  const QString atLimit = write(receive + "/a.bin", pattern(TransferLimits::kWholeFileBytes));
  const QString over = write(receive + "/b.bin", pattern(TransferLimits::kWholeFileBytes + 1));
  const auto got = decoded<RemoteFSDownloadResponse>(call("fs.download", at(atLimit)));
  EXPECT_EQ(got.size_bytes, TransferLimits::kWholeFileBytes);
  EXPECT_EQ(QByteArray::fromBase64(got.data_base64), contents(atLimit));
  EXPECT_EQ(errorOf(call("fs.download", at(over))), QString::fromUtf8("请升级使用分片下载通道（文件大小 8.4 MB）"));

  const QString chunkedLimit = write(receive + "/c.bin", QByteArray(TransferLimits::kChunkedFileBytes, 'c'));
  const QString chunkedOver = write(receive + "/d.bin", QByteArray(TransferLimits::kChunkedFileBytes + 1, 'd'));
  EXPECT_TRUE(chunk(chunkedLimit, 0, 65536).ok);
  EXPECT_EQ(errorOf(chunk(chunkedOver, 0, 65536)), QString::fromUtf8("单次文件传输上限为 50 MB（当前文件 52.4 MB）"));

  // Chunk lengths are held between 64 KiB and 4 MiB; the offset is the caller's, and never negative.
  const struct {
    std::int64_t offset, length, bytes;
    bool eof;
  } chunks[] = {{0, 0, 65'536, false},
                {0, 10'000'000, 4'194'304, false},
                {TransferLimits::kChunkedFileBytes - 10, 65'536, 10, true},
                {TransferLimits::kChunkedFileBytes, 65'536, 0, true}};
  for (const auto& c : chunks) {
    const auto r = decoded<RemoteFSChunkDownloadResponse>(chunk(chunkedLimit, c.offset, c.length));
    EXPECT_EQ(QByteArray::fromBase64(r.data_base64).size(), c.bytes) << c.offset << "+" << c.length;
    EXPECT_EQ(r.eof, c.eof) << c.offset;
    EXPECT_EQ(r.offset, c.offset);
    EXPECT_EQ(r.total_bytes, TransferLimits::kChunkedFileBytes);
  }
  EXPECT_EQ(errorOf(chunk(chunkedLimit, -1, 65536)), texts::invalidOffset());
  const auto empty = decoded<RemoteFSChunkDownloadResponse>(chunk(write(receive + "/e.bin", {}), 0, 65536));
  EXPECT_TRUE(empty.eof);
  EXPECT_TRUE(empty.data_base64.isEmpty());

  EXPECT_TRUE(whole("w.bin", pattern(TransferLimits::kWholeFileBytes)).ok);
  EXPECT_EQ(errorOf(whole("x.bin", pattern(TransferLimits::kWholeFileBytes + 1))), texts::wholeUploadTooLarge());
  EXPECT_EQ(errorOf(put("t1", 0, TransferLimits::kChunkedFileBytes + 1, "a", false)), texts::uploadTooLarge());
  EXPECT_EQ(errorOf(call("fs.upload", R"({"dir_path":"","file_name":"a","data_base64":"YQ==\n"})")),
            texts::uploadBase64Invalid());
  // An upload's text longer than its largest piece can make is refused for its length alone, before it is read
  // as JSON: these are not JSON at all.
  const QByteArray pastWhole(TransferLimits::requestBytesFor(TransferLimits::kWholeFileBytes) + 1, 'A');
  const QByteArray pastPiece(TransferLimits::requestBytesFor(TransferLimits::kMaxChunkBytes) + 1, 'A');
  EXPECT_EQ(errorOf(call("fs.upload", pastWhole)), texts::wholeUploadTooLarge());
  EXPECT_EQ(errorOf(call("fs.upload_chunk", pastPiece)), texts::uploadChunkTooLarge());
  EXPECT_EQ(errorOf(call("fs.upload_chunk", pastPiece.left(pastPiece.size() - 1))), texts::badChunkUploadRequest());
  // The largest piece, and the largest whole file, with a name as long as a name may be still fit.
  const QString longName = QString(80, u'长') + ".bin";
  EXPECT_TRUE(put("t9", 0, 2 * TransferLimits::kMaxChunkBytes, pattern(TransferLimits::kMaxChunkBytes), false, longName).ok);
  EXPECT_TRUE(whole(longName, pattern(TransferLimits::kWholeFileBytes)).ok);
}

TEST_F(FileTransferTest, ChunksMustFollowEachOtherAndAShortUploadLeavesNothing) {
  const QByteArray data = pattern(300'000);
  EXPECT_EQ(errorOf(put("t1", 1000, 300'000, data.mid(1000, 1000), false)), texts::stagingExpired()) << "no first chunk";
  ASSERT_TRUE(put("t1", 0, 300'000, data.left(100'000), false).ok);
  EXPECT_EQ(errorOf(put("t1", 150'000, 300'000, data.mid(150'000, 100), false)), texts::chunkGap());
  // A chunk sent twice is taken both times; the staged size is its end.
  const auto again = decoded<RemoteFSUploadResponse>(put("t1", 0, 300'000, data.left(100'000), false));
  EXPECT_EQ(again.size_bytes, 100'000);
  ASSERT_TRUE(put("t1", 100'000, 300'000, data.mid(100'000, 100'000), false).ok);
  // The last chunk ends short of the declared size: refused, and neither the staged file nor a saved one stays.
  EXPECT_EQ(errorOf(put("t1", 200'000, 300'000, data.mid(200'000, 50'000), true)),
            texts::uploadSizeMismatch(300'000, 250'000));
  EXPECT_EQ(stagedFiles(), 0u);
  EXPECT_FALSE(QFileInfo::exists(receive + "/up.bin"));
  EXPECT_EQ(errorOf(put("t1", 250'000, 300'000, data.mid(250'000), true)), texts::stagingExpired());

  // A whole transfer, the file compared byte for byte.
  for (std::int64_t off = 0; off < data.size(); off += 100'000) {
    const auto r = put("t2", off, data.size(), data.mid(off, 100'000), off + 100'000 >= data.size());
    ASSERT_TRUE(r.ok) << r.json.toStdString();
  }
  EXPECT_EQ(contents(receive + "/up.bin"), data);
  EXPECT_EQ(stagedFiles(), 0u);

  // A chunk that would end past 50 MB drops its transfer.
  ASSERT_TRUE(put("t3", 0, 1000, "abc", false).ok);
  EXPECT_EQ(errorOf(put("t3", TransferLimits::kChunkedFileBytes - 1, 1000, "ab", false)), texts::stagedSizeExceeded());
  EXPECT_EQ(errorOf(put("t3", 3, 1000, "d", false)), texts::stagingExpired());
  EXPECT_EQ(errorOf(put("!!!", 0, 10, "a", false)), texts::invalidTransferId());
  EXPECT_EQ(errorOf(put("t4", -5, 10, "a", false)), texts::invalidOffset());
}

TEST_F(FileTransferTest, ATakenNameGetsTheTimeAndBothFilesAreKept) {
  write(receive + "/report.pdf", "old");
  write(receive + "/Makefile", "old");
  ASSERT_TRUE(QFile::link(receive + "/gone", receive + "/dangling.txt"));
  FileAccessSettings settings;
  settings.home = home.toStdString();
  settings.receiveFolder = [this] { return receive; };
  settings.restrictToReceiveFolder = [] { return false; };
  const FileAccessRules rules(settings);
  const std::string folder = receive.toStdString();
  const std::string staged = root.toStdString() + "/staged";
  UniqueFd stagedDir(::open(root.toUtf8().constData(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(stagedDir);
  // Two uploads of one name within the same second still keep every file.
  const struct {
    const char* name;
    const char* saved;
  } cases[] = {{"report.pdf", "report_1765000000.pdf"},     {"report.pdf", "report_1765000000_2.pdf"},
               {"report.pdf", "report_1765000000_3.pdf"},   {"Makefile", "Makefile_1765000000"},
               {"archive.tar.gz", "archive.tar.gz"},        {"archive.tar.gz", "archive.tar_1765000000.gz"},
               {"dangling.txt", "dangling_1765000000.txt"}};
  for (const auto& c : cases) {
    write(QString::fromStdString(staged), "new");
    const auto saved = placeWithoutOverwrite(stagedDir.get(), "staged", {folder, c.name}, rules, 1'765'000'000);
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(*saved, folder + "/" + c.saved) << c.name;
  }
  EXPECT_EQ(contents(receive + "/report.pdf"), "old");
  EXPECT_EQ(contents(receive + "/report_1765000000.pdf"), "new");
  EXPECT_FALSE(QFileInfo::exists(receive + "/gone")) << "nothing is written through the dangling link";

  // The tool stamps a taken name with the time of the upload, whole or the last chunk of a chunked one.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const auto wholeSaved = decoded<RemoteFSUploadResponse>(whole("Makefile", "whole")).saved_path;
  ASSERT_TRUE(put("t1", 0, 3, "abc", true, "../../Makefile").ok);
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  const QStringList names = QDir(receive).entryList({"Makefile_*"}, QDir::Files);
  ASSERT_EQ(names.size(), 3) << names.join(", ").toStdString();  // the one above and these two
  EXPECT_TRUE(names.contains(QFileInfo(wholeSaved).fileName()));
  for (const QString& name : names) {
    const qint64 stamp = name.section(u'_', 1, 1).toLongLong();
    EXPECT_TRUE(stamp == 1'765'000'000 || (stamp >= before && stamp <= after)) << name.toStdString();
  }
  EXPECT_EQ(contents(receive + "/Makefile"), "old");
}

TEST_F(FileTransferTest, StagingIsPrivateBoundToTheCallerBoundedAndExpires) {
  StagingLimits limits;
  limits.maxTransfersPerCaller = 2;
  limits.callerQuotaBytes = 1000;
  limits.idleLimit = std::chrono::seconds(600);
  makeTool(limits);
  ASSERT_TRUE(put("same-id", 0, 10, "hello", false, "a.txt", "dev-a").ok);
  struct stat st {};
  ASSERT_EQ(::stat((root + "/state/uploads").toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Another device cannot continue, finish or overwrite dev-a's transfer of the same id.
  EXPECT_EQ(errorOf(put("same-id", 5, 10, "world", true, "a.txt", "dev-b")), texts::stagingExpired());
  ASSERT_TRUE(put("same-id", 0, 5, "other", true, "b.txt", "dev-b").ok);
  EXPECT_EQ(contents(receive + "/b.txt"), "other");
  ASSERT_TRUE(put("same-id", 5, 10, "world", true, "a.txt", "dev-a").ok);
  EXPECT_EQ(contents(receive + "/a.txt"), "helloworld");
  // At most two transfers and 1000 staged bytes a caller.
  ASSERT_TRUE(put("q1", 0, 900, QByteArray(400, 'q'), false).ok);
  ASSERT_TRUE(put("q2", 0, 900, QByteArray(400, 'q'), false).ok);
  EXPECT_EQ(errorOf(put("q3", 0, 900, "q", false)), texts::uploadQuotaExceeded());
  EXPECT_EQ(errorOf(put("q2", 400, 900, QByteArray(300, 'q'), false)), texts::uploadQuotaExceeded());
  EXPECT_TRUE(put("q3", 0, 900, "q", false, "c.txt", "dev-b").ok) << "another caller has a quota of its own";
  // Left alone past the idle limit, a transfer and its file go.
  EXPECT_EQ(stagedFiles(), 3u);
  now += std::chrono::seconds(601);
  tool->staging().removeExpired();
  EXPECT_EQ(stagedFiles(), 0u);
  EXPECT_EQ(errorOf(put("q1", 400, 900, "q", false)), texts::stagingExpired());
}

TEST_F(FileTransferTest, AStagingFolderLeftOpenIsMadePrivateAndLeftoversGo) {
  const QString staging = root + "/state/uploads";
  tool.reset();
  QDir().mkpath(staging);
  ::chmod(staging.toUtf8().constData(), 0755);
  write(staging + "/old.part", "left by an earlier run");
  makeTool();
  ASSERT_TRUE(put("t1", 0, 1, "a", false).ok);
  struct stat st {};
  ASSERT_EQ(::stat(staging.toUtf8().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(QFileInfo::exists(staging + "/old.part"));
  tool.reset();
  EXPECT_EQ(QDir(staging).entryList(QDir::Files).size(), 0) << "a tool that ends removes what it staged";
}

}  // namespace
}  // namespace zv::app::host_tools
