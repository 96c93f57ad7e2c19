#include "tools/devserver/server/store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zv::devserver {
namespace {

namespace fs = std::filesystem;

const Uuid kDevice = Uuid::parse("11111111-1111-4111-8111-111111111111").value();

struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string name = (fs::temp_directory_path() / "zv-store-test-XXXXXX").string();
    if (mkdtemp(name.data())) path = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Uuid new_account(Store& store, std::string_view email) {
  return store.create_account(email, "A", "hash").value().value().user_id;
}

// Each call runs a statement that an earlier call left behind: what it finds must be today's rows and only the
// values it was given now, whether the earlier use read every row, stopped at the first or failed.
TEST(Store, AStatementUsedAgainSeesTheRowsOfNowWithTheValuesOfNow) {
  Store store = Store::open(":memory:").value();
  const Uuid user = new_account(store, "a@example.com");
  EXPECT_FALSE(store.device(kDevice).value().has_value());  // stopped with no row
  ASSERT_TRUE(store.claim_device(user, kDevice));
  const auto found = store.device(kDevice).value();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->user_id, user);

  ASSERT_TRUE(store.save_voice_settings(user, {true, "https://speech.example", "m1"}, 1));
  ASSERT_TRUE(store.save_voice_settings(user, {false, std::nullopt, std::nullopt}, 2));
  const VoiceSettings now = store.voice_settings(user).value();
  EXPECT_FALSE(now.has_key);
  EXPECT_FALSE(now.endpoint.has_value());
  EXPECT_FALSE(now.model.has_value());

  // A refused insert (the address is taken) leaves its statement fit for the next one.
  EXPECT_FALSE(store.create_account("A@example.com ", "B", "hash").value().has_value());
  EXPECT_TRUE(store.create_account("b@example.com", "B", "hash").value().has_value());
  ASSERT_TRUE(store.add_analytics_event(user, kDevice, "k", "one", 3));
  ASSERT_TRUE(store.add_analytics_event(user, kDevice, "k", "two", 4));
  EXPECT_EQ(store.analytics_event_count(user, "k").value(), 2);
  EXPECT_EQ(store.analytics_bodies(kDevice, "k").value(), (std::vector<std::string>{"one", "two"}));
}

// Statements kept between calls must neither hide another connection's writes nor keep the database open: the
// last connection to close folds the write-ahead log in and removes it.
TEST(Store, KeptStatementsSeeOtherConnectionsAndLetTheDatabaseClose) {
  ScratchFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string path = (folder.path / "server.db").string();
  {
    Store reader = Store::open(path).value();
    Store writer = Store::open(path).value();
    EXPECT_FALSE(reader.find_account("a@example.com").value().has_value());
    const Uuid user = new_account(writer, "a@example.com");
    const auto found = reader.find_account("a@example.com").value();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->first.user_id, user);
    EXPECT_TRUE(fs::exists(path + "-wal"));
  }
  EXPECT_FALSE(fs::exists(path + "-wal"));
  EXPECT_TRUE(Store::open(path).value().find_account("a@example.com").value().has_value());
}

}  // namespace
}  // namespace zv::devserver
