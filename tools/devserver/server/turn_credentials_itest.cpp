// The relay credentials the server hands out, checked against a real TURN server: coturn on loopback
// with the same shared secret must grant an allocation to them and refuse forged ones. The allocation
// itself is made by aioice, an independent TURN client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/runtime/clock.hpp"
#include "tools/devserver/server/secrets.hpp"

extern char** environ;

namespace zv::devserver {
namespace {

constexpr const char* kSecret = "coturn-test-secret";

// A UDP port on loopback that was free a moment ago.
int free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CoturnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zv_devserver_coturn_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    port_ = free_udp_port();
    const auto log = dir_ / "turn.log";
    std::ofstream(dir_ / "turn.conf") << "listening-ip=127.0.0.1\nrelay-ip=127.0.0.1\nlistening-port=" << port_
                                      << "\nuse-auth-secret\nstatic-auth-secret=" << kSecret
                                      << "\nrealm=zvremote.test\nfingerprint\nno-cli\nno-tls\nno-dtls\n"
                                         "no-tcp-relay\nsimple-log\nlog-file="
                                      << log.string() << "\npidfile=" << (dir_ / "turn.pid").string()
                                      << "\nuserdb=" << (dir_ / "turndb").string() << "\n";
    const std::string conf = (dir_ / "turn.conf").string();
    const char* argv[] = {"turnserver", "-c", conf.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "turnserver", &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0) << "coturn (turnserver) is needed for this test";
    // coturn says in its log when its listeners are up; give it a generous bound to start.
    for (int i = 0; i < 200 && !listening(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(listening(log)) << "coturn did not start; see " << log;
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  static bool listening(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str().find("Total General servers") != std::string::npos;
  }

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
    const std::string cmd = "/usr/bin/python3 " + (dir_ / "allocate.py").string() + " " + std::to_string(port_) +
                            " '" + user + "' '" + password + "'";
    return std::system(cmd.c_str()) == 0;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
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
