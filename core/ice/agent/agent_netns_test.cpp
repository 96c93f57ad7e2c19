// Two of our agents in two network namespaces that the test creates, joined by a veth pair, and our agent
// against an independent implementation (Debian's python3-aioice) in both roles inside one namespace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <filesystem>
#include <sstream>

#include "core/ice/agent/agent_pair_test_support.hpp"
#include "core/ice/test_support/netns.hpp"

namespace zv::ice {
namespace {

using boost::asio::ip::make_address;

TEST(AgentNetns, TwoAgentsOverAVethPairEchoAThousandDatagrams) {
  testing::NamespacePair hosts(52);
  if (const std::string failure = hosts.create(); !failure.empty()) GTEST_SKIP() << failure;
  const auto address = [&](int i) { return make_address(hosts.address(i)); };
  auto runtime = runtime::Runtime::create(3, "ice-netns");
  ASSERT_TRUE(runtime);
  const auto executor = (*runtime)->executor();
  testing::AgentPair pair;
  testing::connect_agents(
      **runtime, testing::host_candidate(testing::bind_udp_in(hosts.name(0), executor, {address(0), 0})),
      testing::host_candidate(testing::bind_udp_in(hosts.name(1), executor, {address(1), 0})), pair);
  if (HasFatalFailure()) return;
  EXPECT_EQ(pair.controlling_conn->local_addr()->ip, address(0));
  EXPECT_EQ(pair.controlled_conn->local_addr()->ip, address(1));
  EXPECT_EQ(testing::echo_datagrams(**runtime, pair, 1000), 1000u);
}

// The peer: gathers in the namespace, prints its username fragment, password and candidates one a line and
// then "end", reads ours in the same form from the file named by its second argument once it exists, connects in
// the role of its first argument and echoes `count` datagrams. It gives up after a minute without our file.
constexpr const char* kAioiceScript = R"PY(
import asyncio, os, sys
import aioice

async def main():
    role, ours_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    conn = aioice.Connection(ice_controlling=(role == "controlling"), use_ipv6=False)
    await conn.gather_candidates()
    print(conn.local_username)
    print(conn.local_password)
    for c in conn.local_candidates:
        print(c.to_sdp())
    print("end", flush=True)
    for _ in range(6000):
        if os.path.exists(ours_path):
            break
        await asyncio.sleep(0.01)
    with open(ours_path) as f:
        lines = f.read().splitlines()
    for text in lines[2:]:
        await conn.add_remote_candidate(aioice.Candidate.from_sdp(text))
    await conn.add_remote_candidate(None)
    conn.remote_username = lines[0]
    conn.remote_password = lines[1]
    await asyncio.wait_for(conn.connect(), 30)
    for _ in range(count):
        data, component = await asyncio.wait_for(conn.recvfrom(), 30)
        await conn.sendto(data, component)
    await conn.close()

asyncio.run(main())
)PY";

// Reads lines from `peer` up to "end".
std::vector<std::string> read_peer_lines(FILE* peer) {
  std::vector<std::string> lines;
  char line[4096];
  while (fgets(line, sizeof line, peer) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text == "end") break;
    lines.push_back(text);
  }
  return lines;
}

class AioiceNetns : public ::testing::TestWithParam<bool> {};

TEST_P(AioiceNetns, ConnectsAndEchoes) {
  const bool we_control = GetParam();
  if (std::system("/usr/bin/python3 -c 'import aioice' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3-aioice";
  testing::Namespaces namespaces("zvt-icep-");
  const std::string ns = namespaces.add("p");
  // A veth pair with both ends inside gives both sides an ordinary address (the peer gathers no loopback
  // candidates); its traffic never leaves the namespace.
  if (ns.empty() || !testing::Namespaces::setup({"ip -n " + ns + " link add zvp0 type veth peer name zvp1",
                                                 "ip -n " + ns + " addr add 10.78.0.1/24 dev zvp0",
                                                 "ip -n " + ns + " link set zvp0 up",
                                                 "ip -n " + ns + " link set zvp1 up"})) {
    GTEST_SKIP() << "cannot create a network namespace (needs root and the ip tool)";
  }
  const std::string dir = ::testing::TempDir() + "zv-aioice-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string script = dir + "/peer.py";
  const std::string ours_path = dir + "/ours.txt";
  std::ofstream(script) << kAioiceScript;
  std::filesystem::remove(ours_path);

  auto runtime = runtime::Runtime::create(3, "ice-aioice");
  ASSERT_TRUE(runtime);
  auto agent = Agent::create((*runtime)->executor(), AgentConfig{});
  ASSERT_TRUE(agent);
  auto local = testing::host_candidate(testing::bind_udp_in(ns, (*runtime)->executor(), {make_address("10.78.0.1"), 0}));
  ASSERT_TRUE(local);
  (*agent)->internal()->add_candidate(local);

  constexpr std::size_t kEchoes = 200;
  const std::string command = "ip netns exec " + ns + " /usr/bin/python3 " + script + " " +
                              (we_control ? "controlled" : "controlling") + " " + ours_path + " " +
                              std::to_string(kEchoes);
  FILE* peer = popen(command.c_str(), "r");
  ASSERT_NE(peer, nullptr);
  const auto theirs = read_peer_lines(peer);
  ASSERT_GE(theirs.size(), 3u) << "the aioice peer gave no candidates";

  auto [ufrag, pwd] = (*agent)->get_local_user_credentials();
  {
    std::ofstream out(ours_path + ".tmp");
    out << ufrag << "\n" << pwd << "\n" << local->marshal() << "\n";
  }
  std::filesystem::rename(ours_path + ".tmp", ours_path);
  for (std::size_t i = 2; i < theirs.size(); ++i) {
    auto remote = unmarshal_candidate(theirs[i]);
    ASSERT_TRUE(remote) << theirs[i];
    // Only the peer's candidates on the namespace's own address: nothing else is reachable there.
    if ((*remote)->address() == "10.78.0.1") {
      ASSERT_TRUE((*agent)->add_remote_candidate(*remote));
    }
  }

  testing::Connected conn = std::unexpected(Error(ErrorKind::ErrClosed));
  ASSERT_TRUE(testing::run_on(**runtime, testing::connect_agent(*agent, we_control, theirs[0], theirs[1]), conn));
  ASSERT_TRUE(conn) << conn.error().text();

  std::size_t good = 0;
  EXPECT_TRUE(testing::run_on(**runtime, testing::count_echoes(*conn, kEchoes), good));
  EXPECT_EQ(good, kEchoes);
  (void)(*agent)->close();
  EXPECT_EQ(pclose(peer), 0);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothRoles, AioiceNetns, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WeControl" : "TheyControl"; });

}  // namespace
}  // namespace zv::ice
