// The table of peer-RPC methods: one row a name, one caller policy a domain, the policy of a name the table does
// not list, and the texts of the small records both ends write.
#include "app/peer_rpc/method_table.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace zv::app::peer_rpc {
namespace {

TEST(MethodTable, EachNameHasOneRowAndTheCallsOfADomainShareTheirPolicy) {
  std::set<std::string_view> names;
  std::map<std::string_view, CallerPolicy> domains;
  for (const auto& row : allMethods()) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    if (row.kind != MethodKind::call) continue;
    const auto domain = row.name.substr(0, row.name.find('.') + 1);
    const auto [it, fresh] = domains.emplace(domain, row.policy);
    EXPECT_TRUE(fresh || it->second == row.policy) << row.name;
  }
  EXPECT_EQ(names.size(), 23u);
}

TEST(MethodTable, AMethodTheTableDoesNotListHasThePolicyOfItsDomainsCalls) {
  const struct {
    const char* method;
    CallerPolicy policy;
  } cases[] = {
      {"fs.download_chunk", CallerPolicy::trustedTool},
      {"fs.rename", CallerPolicy::trustedTool},              // unknown, in a tool's domain
      {"display.rotate", CallerPolicy::sessionCaller},
      {"window.state_changed", CallerPolicy::sessionCaller},  // a notice, in the session's domain
      {"screen.lock_state", CallerPolicy::anyDevice},
      {"task.watch_start", CallerPolicy::anyDevice},
      {"diag.info", CallerPolicy::anyDevice},
      {"fs.", CallerPolicy::anyDevice},                       // no method after the domain
      {"fs", CallerPolicy::anyDevice},
      {"FS.list", CallerPolicy::anyDevice},                   // names match exactly
      {"", CallerPolicy::anyDevice},
  };
  for (const auto& c : cases) EXPECT_EQ(callerPolicyOf(QString::fromUtf8(c.method)), c.policy) << c.method;
}

TEST(MethodTable, OnlyTheFourNoticesAreNotices) {
  for (const char* notice : {"settings.voice_updated", "live_activity.update", "window.state_changed",
                             "screen.lock_state"}) {
    EXPECT_TRUE(isNotice(QString::fromUtf8(notice))) << notice;
  }
  for (const char* other : {"window.list", "fs.upload", "screen.", "screen.lock_state ", ""}) {
    EXPECT_FALSE(isNotice(QString::fromUtf8(other))) << other;
  }
}

TEST(MethodTable, TheSmallRecordsWriteWhatPeersRead) {
  using support::json::encode;
  EXPECT_EQ(encode(NoParams{}), "{}");
  EXPECT_EQ(encode(QualityRequest{2}), R"({"preset":2})");
  EXPECT_EQ(encode(AudioRequest{true}), R"({"enabled":true})");
  EXPECT_FALSE(support::json::decode<QualityRequest>(QByteArray(R"({"preset":256})")));
  EXPECT_TRUE(support::json::decode<Done>(QByteArray(R"({"ok":true})")));
  EXPECT_FALSE(support::json::decode<Done>(QByteArray("[]")));
  // A created folder's answer: an object of texts, whatever they say.
  EXPECT_TRUE(support::json::decode<TextObject>(QByteArray(R"({"path":"/h/n"})")));
  EXPECT_TRUE(support::json::decode<TextObject>(QByteArray("{}")));
  EXPECT_FALSE(support::json::decode<TextObject>(QByteArray(R"({"path":"/h/n","ok":true})")));
  EXPECT_FALSE(support::json::decode<TextObject>(QByteArray(R"("/h/n")")));
}

}  // namespace
}  // namespace zv::app::peer_rpc
