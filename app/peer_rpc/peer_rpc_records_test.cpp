// The peer-RPC records both ends share: each written and read back whole, the strict reading rules, and the
// window badge text.
#include <gtest/gtest.h>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/support/json.hpp"

namespace zv::app::peer_rpc {
namespace {

template <class T>
std::string text(const T& record) {
  return support::json::serialize(support::json::toJson(record)).toStdString();
}
template <class T>
std::optional<T> read(const char* json) {
  return support::json::decode<T>(QByteArray(json));
}
// Written, read back and written again: the same text, so no field is lost either way.
template <class T>
void expectRoundTrip(const T& record, const char* expected) {
  EXPECT_EQ(text(record), expected);
  const auto back = read<T>(expected);
  ASSERT_TRUE(back) << expected;
  EXPECT_EQ(text(*back), expected);
}

TEST(RemoteToolRecords, EveryRecordTheHostAnswersWithReadsBackWhole) {
  expectRoundTrip(RemoteFSListResponse{"/h", std::nullopt, {{"a", "/h/a", true, 0, 5}}, {{"主目录", "/h"}}},
                  R"({"cwd":"/h","items":[{"name":"a","path":"/h/a","is_dir":true,"size_bytes":0,"modified_unix":5}],)"
                  R"("shortcuts":[{"title":"主目录","path":"/h"}]})");
  expectRoundTrip(RemoteFSDownloadRequest{"/h/a"}, R"({"path":"/h/a"})");
  expectRoundTrip(RemoteFSDownloadResponse{"a", "YQ==", 1}, R"({"file_name":"a","data_base64":"YQ==","size_bytes":1})");
  expectRoundTrip(RemoteFSMkdirRequest{"/h", "n"}, R"({"dir_path":"/h","folder_name":"n"})");
  expectRoundTrip(RemoteTerminalRequest{"ls", std::nullopt}, R"({"command":"ls"})");
  expectRoundTrip(RemoteTerminalResponse{"o", "e", -1, "/", 7},
                  R"({"stdout":"o","stderr":"e","exit_code":-1,"cwd":"/","duration_ms":7})");
  expectRoundTrip(RemotePowerRequest{"sleep"}, R"({"action":"sleep"})");
  expectRoundTrip(RemotePowerResponse{"ok"}, R"({"message":"ok"})");
  expectRoundTrip(RemoteDiagInfoResponse{"h", "12", "x86_64", 9, true, false, std::nullopt, "1920x1080"},
                  R"({"hostname":"h","os_version":"12","arch":"x86_64","uptime_sec":9,"screen_perm":true,)"
                  R"("accessibility_perm":false,"screen_size":"1920x1080"})");
  expectRoundTrip(DesktopSnapshotResponse{"", 0, 0, 1, false},
                  R"({"jpeg_base64":"","width":0,"height":0,"captured_at_ms":1,"has_screen_perm":false})");
  expectRoundTrip(RemoteWindowListRequest{true}, R"({"include_thumbnails":true})");
  expectRoundTrip(RemoteTaskWatchRequest{"d", "t", "a"}, R"({"caller_device_id":"d","task_title":"t","app_hint":"a"})");
  expectRoundTrip(RemoteFSListRequest{"/x"}, R"({"path":"/x"})");
}

TEST(RemoteToolRecords, ReadingIsStrictAboutRequiredKeysAndRanges) {
  // No path and a null path are the same request; unknown keys are ignored.
  for (const char* json : {"{}", R"({"path":null})", R"({"other":1})"}) {
    const auto r = read<RemoteFSListRequest>(json);
    ASSERT_TRUE(r) << json;
    EXPECT_FALSE(r->path) << json;
  }
  EXPECT_FALSE(read<RemoteFSListRequest>(R"({"path":5})"));
  EXPECT_TRUE(read<RemoteFSListResponse>(R"({"cwd":"/","items":[],"shortcuts":[]})"));
  EXPECT_FALSE(read<RemoteFSListResponse>(R"({"cwd":"/","items":[]})")) << "shortcuts are required";
  EXPECT_FALSE(read<RemoteFSDownloadRequest>("{}"));
  EXPECT_FALSE(read<RemotePowerRequest>(R"({"action":5})"));
  const char* item = R"({"window_id":%1,"pid":1,"app_name":"","window_title":"","width":1,"height":1,)"
                     R"("is_focused":false,"thumbnail_jpeg_base64":""})";
  for (const auto& [id, readable] : {std::pair{"-1", false}, {"4294967296", false}, {"4294967295", true}}) {
    EXPECT_EQ(read<RemoteWindowItem>(QString::fromUtf8(item).arg(id).toUtf8().constData()).has_value(), readable) << id;
  }
}

TEST(RemoteToolRecords, AWindowBadgeIsTheAppNameElseTheTrimmedTitleElseWindow) {
  const struct {
    const char* app;
    const char* title;
    const char* badge;
  } cases[] = {{"gedit", "notes", "gedit"}, {" ", "notes", " "}, {"", "  notes \n", "notes"}, {"", " \t\n", "窗口"}};
  for (const auto& c : cases) {
    RemoteWindowItem w;
    w.app_name = QString::fromUtf8(c.app);
    w.window_title = QString::fromUtf8(c.title);
    EXPECT_EQ(w.displayBadgeTitle(), QString::fromUtf8(c.badge)) << c.badge;
  }
}

}  // namespace
}  // namespace zv::app::peer_rpc
