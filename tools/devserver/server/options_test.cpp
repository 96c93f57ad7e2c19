// The server's flags: the TURN secret from a file stays off the command line.
#include "tools/devserver/server/options.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tools/devserver/server/test_server.hpp"

namespace zv::devserver {
namespace {

TEST(Options, TakesTheTurnSecretFromAFile) {
  const auto dir = testing::scratch_dir("options");
  std::ofstream(dir / "secret") << "s3cret\n";
  const auto o = parse_options({"--turn-secret-file", (dir / "secret").string()});
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_EQ(o->turn_secret, "s3cret");

  std::ofstream(dir / "empty") << "";
  for (const auto& bad : {(dir / "empty").string(), (dir / "missing").string()}) {
    const auto refused = parse_options({"--turn-secret-file", bad});
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.error().message.find("--turn-secret-file"), std::string::npos);
  }
}

}  // namespace
}  // namespace zv::devserver
