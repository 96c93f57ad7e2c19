// Remote file transfer: chunk sizes by route, the pieces of an upload, a download assembled from its chunks,
// several chunk calls in flight, retries, and nothing recorded or announced (nor left staged) unless the file is
// whole.
#include <gmock/gmock.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/support/json.hpp"

namespace zv::app::bridge::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kSmall = 96 * 1024;
constexpr std::int64_t kLarge = 256 * 1024;

// One call the core took: its request id, method and payload.
struct Call {
  std::string requestId;
  std::string method;
  boost::json::object payload;
};

// What the scripted host answers: ok and the reply's JSON text.
using Host = std::function<std::pair<bool, std::string>(const Call&)>;

class FileTransfer : public VirtualTimeFixture {
 protected:
  void SetUp() override {
    makeService();
    connectSignaling();
    clearCalls();
  }
  // Runs the event loop and the clock, answering each new call as host says, until done holds.
  template <class Done>
  void serve(const Host& host, Done done) {
    ASSERT_TRUE(clock.advanceUntil(
        [&] {
          answerNewCalls(host);
          return done();
        },
        1h));
  }
  // Answers every call, also those an answer leads to.
  void answerNewCalls(const Host& host) {
    for (auto all = calls("zv_node_send_peer_rpc"); answered_ < all.size(); all = calls("zv_node_send_peer_rpc")) {
      const Call call = sentCall(answered_++);
      // Other calls (the screen-lock query of a new session) are refused.
      const bool transfer = call.method.starts_with("fs.");
      if (transfer) received.push_back(call);
      const auto [ok, reply] = transfer ? host(call) : std::pair<bool, std::string>{false, "{}"};
      answer(call, ok, reply);
    }
  }
  // The index-th call the core took.
  Call sentCall(std::size_t index) {
    const std::string c = calls("zv_node_send_peer_rpc").at(index);
    // target|request id|method|payload
    const auto a = c.find('|'), b = c.find('|', a + 1), m = c.find('|', b + 1);
    const auto payload = support::json::parse(QByteArray::fromStdString(c.substr(m + 1)));
    return {c.substr(a + 1, b - a - 1), c.substr(b + 1, m - b - 1),
            payload && payload->is_object() ? payload->as_object() : boost::json::object{}};
  }
  void answer(const Call& call, bool ok, const std::string& reply) {
    core().on_peer_rpc_result(core().context, kHost.toUtf8().constData(), call.requestId.c_str(), ok ? 1 : 0,
                              reply.c_str());
    settle();
  }
  static std::string text(const boost::json::value& v) { return std::string(v.as_string()); }
  static QByteArray bytes(const boost::json::value& v) { return QByteArray::fromBase64(QByteArray::fromStdString(text(v))); }
  // A host that stores what it is sent and answers with the bytes it holds.
  Host storingHost() {
    return [this](const Call& c) -> std::pair<bool, std::string> {
      stored += bytes(c.payload.at("data_base64"));
      return {true, R"({"saved_path":"/srv/in/f.bin","size_bytes":)" + std::to_string(stored.size()) + "}"};
    };
  }
  // A host that serves `file` in chunks of what is asked; `mangle` may change a reply.
  Host servingHost(QByteArray file, std::function<void(std::int64_t& offset, QByteArray& data, bool& eof)> mangle = {}) {
    return [file, mangle](const Call& c) -> std::pair<bool, std::string> {
      std::int64_t offset = c.payload.at("offset").as_int64();
      QByteArray data = file.mid(offset, c.payload.at("length").as_int64());
      bool eof = offset + data.size() >= file.size();
      if (mangle) mangle(offset, data, eof);
      return {true, R"({"file_name":"host-name.bin","total_bytes":)" + std::to_string(file.size()) + R"(,"offset":)" +
                        std::to_string(offset) + R"(,"data_base64":")" + data.toBase64().toStdString() +
                        R"(","eof":)" + (eof ? "true" : "false") + "}"};
    };
  }
  // A host that stages pieces as the file tool does: a piece must start at or before the staged end, and cuts the
  // staged file at its own end. refuse may answer a piece in its place.
  Host stagingHost(std::function<std::optional<std::string>(std::int64_t offset)> refuse = {}) {
    return [this, refuse](const Call& c) -> std::pair<bool, std::string> {
      const std::int64_t offset = c.payload.at("offset").as_int64();
      if (refuse) {
        if (auto error = refuse(offset)) return {false, *error};
      }
      if (offset > stored.size()) return {false, R"({"error":"上传分片不连续（缺少前置分片）"})"};
      stored = stored.left(static_cast<qsizetype>(offset)) + bytes(c.payload.at("data_base64"));
      return {true, R"({"saved_path":"/srv/in/f.bin","size_bytes":)" + std::to_string(stored.size()) + "}"};
    };
  }
  // The piece that has the host drop what piece's transfer staged: past every transfer's end, without bytes.
  static void expectDiscardOf(const Call& piece, const Call& discard) {
    EXPECT_EQ(discard.method, "fs.upload_chunk");
    EXPECT_EQ(discard.payload.at("transfer_id"), piece.payload.at("transfer_id"));
    EXPECT_EQ(discard.payload.at("offset").as_int64(), 52428800 + 1);
    EXPECT_EQ(discard.payload.at("data_base64").as_string(), "");
    EXPECT_FALSE(discard.payload.at("is_final").as_bool());
  }
  static QByteArray pattern(std::int64_t size) {
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return out;
  }

  std::vector<Call> received;
  QByteArray stored;

 private:
  std::size_t answered_ = 0;
};

TEST_F(FileTransfer, ChunksAre256KiBOnlyTowardsTheViewedHostOnADirectRoute) {
  EXPECT_EQ(svc().fileTransferChunkSize(kHost), kSmall) << "no session";
  showSession();
  EXPECT_EQ(svc().fileTransferChunkSize(kHost), kLarge);
  EXPECT_EQ(svc().fileTransferChunkSize(kOther), kSmall);
  svc().clientSession.telemetry.update([](ClientTelemetry& t) { t.isRelay = true; });
  EXPECT_EQ(svc().fileTransferChunkSize(kHost), kSmall);
}

TEST_F(FileTransfer, UploadsGoInOneCallOrInPiecesAndAreRecordedWhenWhole) {
  struct Case {
    std::int64_t size;
    std::vector<std::string> methods;
    std::vector<double> progress;
  };
  const Case cases[] = {
      {0, {"fs.upload"}, {1.0}},
      {kSmall, {"fs.upload"}, {1.0}},
      {kSmall + 1, {"fs.upload_chunk", "fs.upload_chunk"}, {double(kSmall) / double(kSmall + 1), 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    received.clear();
    stored.clear();
    const QByteArray file = pattern(c.size);
    std::vector<double> progress;
    auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/srv/in", "f.bin", file,
                                                 [&](double p) { progress.push_back(p); }));
    EXPECT_EQ(svc().activeBulkTransferCount(), 1);
    serve(storingHost(), [&] { return result->has_value(); });
    ASSERT_TRUE(**result) << (*result)->error().errorDescription().toStdString();
    EXPECT_EQ(stored, file);
    EXPECT_EQ(progress, c.progress);
    std::vector<std::string> methods;
    for (const auto& r : received) methods.push_back(r.method);
    EXPECT_EQ(methods, c.methods);
    if (c.methods.size() == 2) {
      EXPECT_EQ(received[0].payload.at("offset").as_int64(), 0);
      EXPECT_FALSE(received[0].payload.at("is_final").as_bool());
      EXPECT_EQ(received[1].payload.at("offset").as_int64(), kSmall);
      EXPECT_TRUE(received[1].payload.at("is_final").as_bool());
      EXPECT_EQ(received[0].payload.at("transfer_id"), received[1].payload.at("transfer_id"));
      EXPECT_EQ(received[1].payload.at("total_bytes").as_int64(), kSmall + 1);
    }
    EXPECT_EQ(svc().activeBulkTransferCount(), 0);
    const auto& record = svc().inbox.transferRecords.get().front();
    EXPECT_TRUE(record.isUpload);
    EXPECT_EQ(record.sizeBytes, c.size);
    EXPECT_EQ(record.localOrRemotePath, QString("/srv/in/f.bin"));
    EXPECT_EQ(svc().inbox.notifications.get().front().title, QString::fromUtf8("文件上传完成"));
    EXPECT_EQ(logMessages().back(), QString::fromUtf8("文件上传成功 -> /srv/in/f.bin"));
  }
  EXPECT_EQ(svc().inbox.transferRecords.get().size(), 3u);
}

TEST_F(FileTransfer, AnUploadTheHostDidNotStoreWholeOrRefusedFailsWithoutARecord) {
  struct Case {
    Host host;
    QString error;
    std::size_t calls;
  };
  const Case cases[] = {
      {[](const Call&) -> std::pair<bool, std::string> { return {true, R"({"saved_path":"/x","size_bytes":10})"}; },
       QString::fromUtf8("上传未完成：已发送 %1 字节，远程设备只保存了 10 字节").arg(kSmall + 1), 2},
      {[n = std::make_shared<int>(0)](const Call&) -> std::pair<bool, std::string> {
         if ((*n)++ == 0) return {true, R"({"saved_path":"/x","size_bytes":0})"};
         return {false, R"({"error":"磁盘已满"})"};
       },
       QString::fromUtf8("磁盘已满"), 3},  // a refusal of the second piece: no retry, the staged bytes dropped
  };
  for (const auto& c : cases) {
    received.clear();
    auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/srv/in", "f.bin", pattern(kSmall + 1), {}));
    serve(c.host, [&] { return result->has_value(); });
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().errorDescription(), c.error);
    ASSERT_EQ(received.size(), c.calls);
    if (c.calls == 3) expectDiscardOf(received[0], received[2]);
    EXPECT_EQ(svc().activeBulkTransferCount(), 0);
  }
  EXPECT_TRUE(svc().inbox.transferRecords.get().empty());
  EXPECT_TRUE(svc().inbox.notifications.get().empty());
}

TEST_F(FileTransfer, ADownloadIsAssembledFromItsChunksAndRecordedUnderTheHostsNameOnlyWhenKept) {
  showSession();  // a direct route to the host: 256 KiB chunks
  const QByteArray file = pattern(2 * kLarge + 5);
  std::vector<double> progress;
  auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/home/u/report.bin", file.size(),
                                                   [&](double p) { progress.push_back(p); }));
  serve(servingHost(file), [&] { return result->has_value(); });
  ASSERT_TRUE(**result);
  EXPECT_EQ((**result)->data, file);
  EXPECT_EQ((**result)->fileName, QString("host-name.bin"));
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].payload.at("offset").as_int64(), 2 * kLarge);
  EXPECT_EQ(received[0].payload.at("length").as_int64(), kLarge);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_TRUE(svc().inbox.transferRecords.get().empty()) << "not kept yet";
  EXPECT_TRUE(svc().inbox.notifications.get().empty());
  svc().recordDownloadedFile((**result)->fileName, "Desk", file.size(), "/home/u/report.bin");
  const auto& record = svc().inbox.transferRecords.get().front();
  EXPECT_FALSE(record.isUpload);
  EXPECT_EQ(record.fileName, QString("host-name.bin"));
  EXPECT_EQ(record.localOrRemotePath, QString("/home/u/report.bin"));
  EXPECT_EQ(record.sizeBytes, file.size());
  EXPECT_TRUE(
      svc().inbox.notifications.get().front().detail.startsWith(QString::fromUtf8("已从「Desk」接收 host-name.bin（")));
  EXPECT_TRUE(logMessages().back().startsWith(QString::fromUtf8("文件下载完成: host-name.bin (")));
  EXPECT_EQ(svc().activeBulkTransferCount(), 0);
}

TEST_F(FileTransfer, ADownloadThatIsNotWholeFailsAndIsNotAnnounced) {
  const QByteArray file = pattern(3 * kSmall);
  using Mangle = std::function<void(std::int64_t&, QByteArray&, bool&)>;
  struct Case {
    const char* what;
    Mangle mangle;
    QString error;
    std::size_t calls = 0;  // 0: not checked
  };
  const Case cases[] = {
      {"truncated: eof before total_bytes",
       [](std::int64_t& offset, QByteArray&, bool& eof) { eof = eof || offset >= kSmall; },
       QString::fromUtf8("下载未完成：文件应有 %1 字节，实际收到 %2 字节").arg(3 * kSmall).arg(2 * kSmall)},
      {"a reply for another offset",
       [](std::int64_t& offset, QByteArray&, bool&) {
         if (offset == kSmall) offset = 0;
       },
       QString::fromUtf8("下载数据错位：请求第 %1 字节，收到第 0 字节起的数据").arg(kSmall)},
      // The first, the two after it in flight, and both again after the empty one.
      {"two empty replies", [](std::int64_t& offset, QByteArray& data, bool&) {
         if (offset > 0) data.clear();
       },
       QString::fromUtf8("下载中断：远程设备连续返回空数据"), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", file.size(), {}));
    serve(servingHost(file, c.mangle), [&] { return result->has_value(); });
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().errorDescription(), c.error);
    if (c.calls) {
      EXPECT_EQ(received.size(), c.calls);
    }
    EXPECT_EQ(svc().activeBulkTransferCount(), 0);
  }
  EXPECT_TRUE(svc().inbox.transferRecords.get().empty());
  EXPECT_TRUE(svc().inbox.notifications.get().empty());
}

TEST_F(FileTransfer, AHostsTotalBoundsTheDownload) {
  constexpr std::int64_t kLimit = 52428800;
  // A host that serves real chunks of a small file but announces the totals totalAt gives for each offset.
  const auto lyingHost = [](std::function<std::int64_t(std::int64_t offset)> totalAt, qsizetype pieceBytes) -> Host {
    return [=](const Call& c) -> std::pair<bool, std::string> {
      const std::int64_t offset = c.payload.at("offset").as_int64();
      const QByteArray data(pieceBytes, 'z');
      return {true, R"({"file_name":"x.bin","total_bytes":)" + std::to_string(totalAt(offset)) + R"(,"offset":)" +
                        std::to_string(offset) + R"(,"data_base64":")" + data.toBase64().toStdString() +
                        R"(","eof":false})"};
    };
  };
  struct Case {
    const char* what;
    Host host;
    QString error;
    std::size_t calls;
  };
  const Case cases[] = {
      {"a total past the limit and one chunk", lyingHost([](std::int64_t) { return kLimit + kSmall + 1; }, 10),
       QString::fromUtf8("下载中断：远程设备报告的文件大小（%1 字节）超出单次传输上限").arg(kLimit + kSmall + 1), 1},
      {"a total that grows midway", lyingHost([](std::int64_t o) { return o == 0 ? 100 : 5000; }, 10),
       QString::fromUtf8("下载中断：远程文件大小在传输中由 100 字节变为 5000 字节"), 2},
      {"a negative total", lyingHost([](std::int64_t) { return -1; }, 0),
       QString::fromUtf8("下载中断：远程设备报告的文件大小（-1 字节）超出单次传输上限"), 1},
      {"more bytes than the total", lyingHost([](std::int64_t) { return 15; }, 10),
       QString::fromUtf8("下载数据超出远程设备报告的文件大小（15 字节）"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", 100, {}));
    serve(c.host, [&] { return result->has_value(); });
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error().errorDescription(), c.error);
    EXPECT_EQ(received.size(), c.calls);
  }
  // The limit and one chunk itself is believed (the host refuses more on its own side).
  received.clear();
  auto atLimit = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", 100, {}));
  int replies = 0;
  serve(
      [&](const Call& c) -> std::pair<bool, std::string> {
        ++replies;
        const bool last = replies == 2;
        return {last ? false : true,
                last ? std::string(R"({"error":"已停止"})")
                     : R"({"file_name":"x.bin","total_bytes":)" + std::to_string(kLimit + kSmall) + R"(,"offset":)" +
                           std::to_string(c.payload.at("offset").as_int64()) +
                           R"(,"data_base64":"enp6","eof":false})"};
      },
      [&] { return atLimit->has_value(); });
  ASSERT_FALSE(**atLimit);
  EXPECT_EQ((*atLimit)->error().errorDescription(), QString::fromUtf8("已停止")) << "went on past the first reply";
}

TEST_F(FileTransfer, OneEmptyReplyIsForgivenWhenBytesFollow) {
  const QByteArray file = pattern(3 * kSmall);
  auto gaps = std::make_shared<int>(0);
  auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", file.size(), {}));
  serve(servingHost(file, [gaps](std::int64_t& offset, QByteArray& data, bool&) {
          if (offset == kSmall && (*gaps)++ == 0) data.clear();
        }),
        [&] { return result->has_value(); });
  ASSERT_TRUE(**result) << (*result)->error().errorDescription().toStdString();
  EXPECT_EQ((**result)->data, file);
}

TEST_F(FileTransfer, AnUploadReadsItsSourceOnePieceAtATimeAndStopsWhereItCannot) {
  // A source that logs the pieces asked of it; it breaks or runs short at the second piece when told.
  struct Source : UploadSource {
    std::int64_t total;
    QString failure;
    bool shrinks = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> reads;
    std::int64_t size() const override { return total; }
    std::expected<QByteArray, QString> read(std::int64_t offset, std::int64_t length) override {
      reads.emplace_back(offset, length);
      if (offset > 0 && !failure.isEmpty()) return std::unexpected(failure);
      if (offset > 0 && shrinks) length -= 1;
      return QByteArray(static_cast<qsizetype>(length), 'u');
    }
  };
  struct Case {
    const char* what;
    QString failure;
    bool shrinks;
    QString error;
  };
  const Case cases[] = {
      {"whole", {}, false, {}},
      {"unreadable", QString::fromUtf8("读取失败"), false, QString::fromUtf8("读取失败")},
      {"shrunk", {}, true, QString::fromUtf8("本地文件在上传过程中发生了变化")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    stored.clear();
    auto source = std::make_shared<Source>();
    source->total = 2 * kSmall + 3;
    source->failure = c.failure;
    source->shrinks = c.shrinks;
    auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/in", "f.bin", source, {}));
    serve(storingHost(), [&] { return result->has_value(); });
    const std::vector<std::pair<std::int64_t, std::int64_t>> firstTwo{{0, kSmall}, {kSmall, kSmall}};
    if (c.error.isEmpty()) {
      ASSERT_TRUE(**result);
      EXPECT_EQ(source->reads.size(), 3u);
      EXPECT_EQ(stored.size(), source->total);
    } else {
      ASSERT_FALSE(**result);
      EXPECT_EQ((*result)->error().errorDescription(), c.error);
      EXPECT_EQ(source->reads, firstTwo);
      ASSERT_EQ(received.size(), 2u) << "only the piece read whole went out, then the discard";
      expectDiscardOf(received[0], received[1]);
    }
    EXPECT_EQ(svc().activeBulkTransferCount(), 0);
  }
}

TEST_F(FileTransfer, FourChunkCallsAreInFlightAndTheirAnswersAreTakenInOrder) {
  const QByteArray file = pattern(6 * kSmall + 1);
  std::vector<double> progress;
  auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", file.size(),
                                                   [&](double p) { progress.push_back(p); }));
  const Host host = servingHost(file);
  // The first answer tells the total; four calls follow it at once, each for the next chunk.
  ASSERT_EQ(calls("zv_node_send_peer_rpc").size(), 1u);
  answer(sentCall(0), true, host(sentCall(0)).second);
  ASSERT_EQ(calls("zv_node_send_peer_rpc").size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(sentCall(i).payload.at("offset").as_int64(), std::int64_t(i) * kSmall);
  // Answered last first: nothing is taken out of order, and the window refills as the oldest answers land.
  for (std::size_t i = 4; i >= 2; --i) answer(sentCall(i), true, host(sentCall(i)).second);
  EXPECT_EQ(calls("zv_node_send_peer_rpc").size(), 5u);
  EXPECT_EQ(progress.size(), 1u);
  answer(sentCall(1), true, host(sentCall(1)).second);
  ASSERT_EQ(calls("zv_node_send_peer_rpc").size(), 7u);
  EXPECT_EQ(progress.size(), 5u);
  for (std::size_t i = 5; i < 7; ++i) answer(sentCall(i), true, host(sentCall(i)).second);
  ASSERT_TRUE(result->has_value());
  ASSERT_TRUE(**result) << (*result)->error().errorDescription().toStdString();
  EXPECT_EQ((**result)->data, file);
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_EQ(calls("zv_node_send_peer_rpc").size(), 7u);
}

TEST_F(FileTransfer, FourUploadPiecesAreInFlightAndTheFinalOneWaitsForAllBeforeIt) {
  const QByteArray file = pattern(5 * kSmall + 7);
  std::vector<double> progress;
  auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/srv/in", "f.bin", file,
                                               [&](double p) { progress.push_back(p); }));
  const Host host = stagingHost();
  const auto offsets = [&] {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < calls("zv_node_send_peer_rpc").size(); ++i) {
      out.push_back(sentCall(i).payload.at("offset").as_int64() / kSmall);
    }
    return out;
  };
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 1, 2, 3}));
  for (std::size_t i = 0; i < 2; ++i) answer(sentCall(i), true, host(sentCall(i)).second);
  EXPECT_EQ(offsets(), (std::vector<std::int64_t>{0, 1, 2, 3, 4})) << "the final piece waits";
  EXPECT_EQ(progress, (std::vector<double>{double(kSmall) / file.size(), double(2 * kSmall) / file.size()}));
  for (std::size_t i = 2; i < 4; ++i) answer(sentCall(i), true, host(sentCall(i)).second);
  EXPECT_EQ(offsets().size(), 5u);
  answer(sentCall(4), true, host(sentCall(4)).second);
  ASSERT_EQ(offsets(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(sentCall(5).payload.at("is_final").as_bool());
  EXPECT_FALSE(sentCall(4).payload.at("is_final").as_bool());
  answer(sentCall(5), true, host(sentCall(5)).second);
  ASSERT_TRUE(result->has_value());
  ASSERT_TRUE(**result) << (*result)->error().errorDescription().toStdString();
  EXPECT_EQ(stored, file);
  EXPECT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(FileTransfer, AnUploadPieceThatFailsIsSentAgainInItsPlaceWithThoseAfterIt) {
  // The second piece meets link trouble once, or a refusal once (as when a piece was overtaken on its way).
  struct Case {
    const char* what;
    std::string error;
    std::vector<std::int64_t> offsets;
    int retryLogs;
  };
  const Case cases[] = {
      {"lost on its way", R"({"error":"__timeout__"})", {0, 1, 2, 3, 4, 1, 2, 3, 4, 5}, 1},
      // Sent again alone, and the rest one at a time.
      {"refused behind others", R"({"error":"上传分片不连续（缺少前置分片）"})", {0, 1, 2, 3, 4, 1, 2, 3, 4, 5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    received.clear();
    stored.clear();
    const QString retry = QString::fromUtf8("文件分片 fs.upload_chunk 第 1 次超时/断流，正在自动重试...");
    const auto retries = [&] {
      const auto logs = logMessages();
      return std::count(logs.begin(), logs.end(), retry);
    };
    const auto retriesBefore = retries();
    auto failed = std::make_shared<bool>(false);
    const QByteArray file = pattern(5 * kSmall + 7);
    auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/srv/in", "f.bin", file, {}));
    serve(stagingHost([&, failed](std::int64_t offset) -> std::optional<std::string> {
            if (offset != kSmall || *failed) return std::nullopt;
            *failed = true;
            return c.error;
          }),
          [&] { return result->has_value(); });
    ASSERT_TRUE(**result) << (*result)->error().errorDescription().toStdString();
    EXPECT_EQ(stored, file);
    std::vector<std::int64_t> offsets;
    for (const auto& r : received) offsets.push_back(r.payload.at("offset").as_int64() / kSmall);
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(retries() - retriesBefore, c.retryLogs);
  }
  EXPECT_EQ(svc().inbox.transferRecords.get().size(), 2u);
}

TEST_F(FileTransfer, AnUploadPieceRefusedAloneEndsTheUploadAndDropsWhatTheHostStaged) {
  const QByteArray file = pattern(5 * kSmall + 7);
  auto result = start(svc().uploadFileToRemote(kHost, "Desk", "/srv/in", "f.bin", file, {}));
  serve(stagingHost([](std::int64_t offset) -> std::optional<std::string> {
          if (offset != kSmall) return std::nullopt;
          return R"({"error":"磁盘已满"})";
        }),
        [&] { return result->has_value(); });
  ASSERT_FALSE(**result);
  EXPECT_EQ((*result)->error().errorDescription(), QString::fromUtf8("磁盘已满"));
  std::vector<std::int64_t> offsets;
  for (std::size_t i = 0; i + 1 < received.size(); ++i) offsets.push_back(received[i].payload.at("offset").as_int64() / kSmall);
  // Refused behind others, then alone.
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 1}));
  expectDiscardOf(received.front(), received.back());
  EXPECT_TRUE(svc().inbox.transferRecords.get().empty());
  EXPECT_EQ(svc().activeBulkTransferCount(), 0);
}

TEST_F(FileTransfer, AnEmptyFileEndsAfterItsFirstReplyWithoutProgress) {
  std::vector<double> progress;
  auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/empty", 0, [&](double p) { progress.push_back(p); }));
  serve(servingHost(QByteArray()), [&] { return result->has_value(); });
  ASSERT_TRUE(**result);
  EXPECT_TRUE((**result)->data.isEmpty());
  EXPECT_EQ(received.size(), 1u);
  EXPECT_TRUE(progress.empty());
}

TEST_F(FileTransfer, LinkTroubleIsRetriedTwiceAndThenEndsTheTransfer) {
  auto result = start(svc().downloadRemoteFileData(kHost, "Desk", "/f.bin", 10, {}));
  auto other = start(svc().uploadFileToRemote(kHost, "Desk", "/in", "a", QByteArray("abc"), {}));
  EXPECT_EQ(svc().activeBulkTransferCount(), 2);
  serve(
      [](const Call& c) -> std::pair<bool, std::string> {
        if (c.method == "fs.upload") return {true, R"({"saved_path":"/in/a","size_bytes":3})"};
        return {false, R"({"error":"__timeout__"})"};
      },
      [&] { return other->has_value(); });
  EXPECT_EQ(svc().activeBulkTransferCount(), 1);
  serve([](const Call&) -> std::pair<bool, std::string> { return {false, R"({"error":"__timeout__"})"}; },
        [&] { return result->has_value(); });
  ASSERT_FALSE(**result);
  EXPECT_EQ((*result)->error(), ZVPeerRpcError::timeout());
  EXPECT_EQ(svc().activeBulkTransferCount(), 0);
  const auto logs = logMessages();
  const auto retries = [&](int n) {
    return std::count(logs.begin(), logs.end(),
                      QString::fromUtf8("文件分片 fs.download_chunk 第 %1 次超时/断流，正在自动重试...").arg(n));
  };
  EXPECT_EQ(retries(1), 1);
  EXPECT_EQ(retries(2), 1);
  EXPECT_EQ(retries(3), 0);
  EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const Call& c) { return c.method == "fs.download_chunk"; }),
            3);
}

}  // namespace
}  // namespace zv::app::bridge::testing
