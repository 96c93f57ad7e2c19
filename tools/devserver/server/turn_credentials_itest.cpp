// The relay credentials the server hands out, checked against a real TURN server: coturn on loopback
// with the same shared secret must grant an allocation to them and refuse forged ones. The allocation
// itself is made by aioice, an independent TURN client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/runtime/clock.hpp"
#include "core/turn/client/coturn_test_support.hpp"
#include "tools/devserver/server/secrets.hpp"

namespace zv::devserver {
namespace {

constexpr const char* kSecret = "coturn-test-secret";

class CoturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zv_devserver_coturn_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(server_.ready()) << "coturn (turnserver) is needed for this test";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // True when aioice gets an allocation with these credentials.
  bool allocates(const std::string& user, const std::string& password) {
    const std::string script =
        "import asyncio, sys\n"
        "from aioice import turn\n"
        "async def main():\n"
        "    t, _ = await turn.create_turn_endpoint(asyncio.DatagramProtocol, ('127.0.0.1', int(sys.argv[1])),"
        " sys.argv[2], sys.argv[3])\n"
        "    t.close()\n"
        "try:\n"
        "    asyncio.run(asyncio.wait_for(main(), 20))\n"
        "except Exception as e:\n"
        "    print('allocation refused:', repr(e)); sys.exit(1)\n";
    std::ofstream(dir_ / "allocate.py") << script;
    const std::string cmd = "/usr/bin/python3 " + (dir_ / "allocate.py").string() + " " +
                            std::to_string(server_.port()) + " '" + user + "' '" + password + "'";
    return std::system(cmd.c_str()) == 0;
  }

  // The shared loopback coturn, taking time-limited credentials made with the shared secret.
  turn::testing::Coturn server_{{"--use-auth-secret", "--static-auth-secret", kSecret, "--fingerprint"}};
  std::filesystem::path dir_;
};

TEST_F(CoturnTest, AcceptsTheServersCredentialsAndNothingElse) {
  const std::int64_t now = runtime::now_millis() / 1000;
  const TurnLogin good = make_turn_login(kSecret, "11111111-1111-4111-8111-111111111111", now, 600);
  EXPECT_TRUE(allocates(good.username, good.credential));
  const TurnLogin wrong_secret = make_turn_login("another-secret", "device", now, 600);
  EXPECT_FALSE(allocates(wrong_secret.username, wrong_secret.credential));
  const TurnLogin expired = make_turn_login(kSecret, "device", now - 7200, 600);
  EXPECT_FALSE(allocates(expired.username, expired.credential));
}

}  // namespace
}  // namespace zv::devserver
