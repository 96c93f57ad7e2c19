#pragma once
// A file tool over a scratch tree: a home folder with its receive folder and a private staging folder, the
// requests served on the test's thread, and small helpers to make files, links and pipes in the tree.
#include <sys/stat.h>

#include <chrono>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/file_tool.hpp"
#include "app/support/json.hpp"

namespace zv::app::host_tools::testing {

class FileToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.isValid());
    root = QDir(scratch.path()).canonicalPath();
    home = root + "/home";
    receive = home + "/Downloads/ZVRemote";
    ASSERT_TRUE(QDir().mkpath(receive));
    makeTool();
  }
  void makeTool(StagingLimits limits = {}) {
    tool.reset();
    FileAccessSettings settings;
    settings.home = home.toStdString();
    settings.receiveFolder = [this] { return receive; };
    settings.restrictToReceiveFolder = [this] { return restrict; };
    settings.stagingRoot = (root + "/state/uploads").toStdString();
    tool = std::make_unique<FileTool>(settings, limits, [this] { return now; });
  }

  HostToolReply call(const char* method, const QByteArray& params, const QString& caller = QStringLiteral("dev-a")) {
    return tool->serve({caller, QString::fromUtf8(method), params, std::nullopt});
  }
  HostToolReply call(const char* method, const boost::json::object& params, const QString& caller = QStringLiteral("dev-a")) {
    return call(method, support::json::serialize(params), caller);
  }
  // The error text of a failed reply; empty when it succeeded.
  static QString errorOf(const HostToolReply& reply) {
    if (reply.ok) return {};
    const auto v = support::json::parse(reply.json);
    return v && v->is_object() && v->as_object().contains("error")
               ? support::json::toQString(v->as_object().at("error").as_string())
               : QString::fromUtf8(reply.json);
  }
  template <class T>
  static T decoded(const HostToolReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.json.toStdString();
    return support::json::decode<T>(reply.json).value_or(T{});
  }
  static boost::json::object at(const QString& path) { return {{"path", support::json::toJsonString(path)}}; }

  QString write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  static QByteArray pattern(qint64 size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) b[i] = static_cast<char>((i * 131 + i / 7919) & 0xff);
    return b;
  }
  std::size_t stagedFiles() const {
    return QDir(root + "/state/uploads").entryList(QDir::Files | QDir::Hidden | QDir::System).size();
  }

  QTemporaryDir scratch;
  QString root, home, receive;
  bool restrict = false;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::unique_ptr<FileTool> tool;
};

}  // namespace zv::app::host_tools::testing
