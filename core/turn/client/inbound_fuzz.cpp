// Hostile datagrams for the TURN client: the ChannelData decoder on each datagram, and the client's inbound
// dispatcher (behind its read loop) on datagrams cut from the input, with an allocation made and a channel
// bound on the fixture server so that ChannelData and Data indications reach the relayed connection.
// Input: datagrams, each a 2-byte big-endian header and its bytes; the header's top bit sends the datagram from
// a stranger instead of the server, the other 15 bits are its length (cut to what is left).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "core/runtime/test_loop.hpp"
#include "core/turn/client/client.hpp"
#include "core/turn/client/fake_server_test_support.hpp"
#include "core/turn/proto/chandata.hpp"

namespace {

namespace asio = boost::asio;
using namespace zv::turn;
namespace net = zv::net;
using net::testing::addr;

const net::SocketAddr kServer = addr("203.0.113.1", 3478);
const net::SocketAddr kRelayed = addr("203.0.113.1", 50000);
const net::SocketAddr kPeer = addr("198.51.100.7", 9000);
const net::SocketAddr kStranger = addr("198.51.100.99", 3478);

// What a decoded frame must satisfy: accepted exactly when is_channel_data says so, a payload that fits,
// and a re-encoding that decodes to the same frame.
void check_channel_data(std::span<const std::uint8_t> bytes) {
  proto::ChannelData frame;
  frame.raw.assign(bytes.begin(), bytes.end());
  const bool decoded = frame.decode().has_value();
  if (decoded != proto::ChannelData::is_channel_data(bytes)) std::abort();
  if (!decoded) return;
  if (frame.data.size() + proto::kChannelDataHeaderSize > bytes.size()) std::abort();
  proto::ChannelData again;
  again.number = frame.number;
  again.data = frame.data;
  again.encode();
  if (again.raw.size() % 4 != 0) std::abort();
  const auto payload = again.data;
  if (!again.decode() || again.number != frame.number || again.data != payload) std::abort();
}

template <class T>
std::optional<T> run(zv::runtime::TestLoop& loop, asio::awaitable<T> task) {
  std::optional<T> out;
  loop.spawn([](asio::awaitable<T> task, std::optional<T>& out) -> asio::awaitable<void> {
    out.emplace(co_await std::move(task));
  }(std::move(task), out));
  loop.run_ready();
  return out;
}

// The client with its allocation and channel, made once for the process: the handshake is the same for every
// input, and only what an input delivers differs. A task reads the relayed connection all along, so that each
// input ends with its data taken and the client as it was before it (no request is pending, and the manual
// clock never moves, so no refresh starts).
struct Allocated {
  zv::runtime::TestLoop loop;
  std::shared_ptr<net::testing::FakeConn> conn = std::make_shared<net::testing::FakeConn>(addr("192.0.2.50", 40000));
  testing::FakeTurnServer server{*conn, kServer, kRelayed};
  std::shared_ptr<client::Client> client;
  std::shared_ptr<client::RelayConn> relay;

  Allocated() {
    client::ClientConfig config;
    config.turn_server_addr = net::addr_text(kServer);
    config.username = testing::FakeTurnServer::kUser;
    config.password = testing::FakeTurnServer::kPassword;
    config.conn = conn;
    config.executor = loop.executor();
    config.clock = loop.clock();
    auto created = run(loop, client::Client::create(config));
    if (!created || !*created || !(**created)->listen()) std::abort();
    client = **created;
    auto allocated = run(loop, client->allocate());
    if (!allocated || !*allocated) std::abort();
    relay = **allocated;
    const std::vector<std::uint8_t> hello = {1, 2, 3};
    (void)run(loop, relay->send_to(hello, kPeer));  // creates the permission and binds channel 0x4000
    loop.spawn([](std::shared_ptr<client::RelayConn> relay) -> asio::awaitable<void> {
      std::vector<std::uint8_t> buffer(65536);
      while (co_await relay->recv_from(buffer)) {
      }
    }(relay));
    loop.run_ready();
    conn->sent.clear();
  }
};

void dispatch(std::span<const std::uint8_t> input) {
  static Allocated* const allocated = new Allocated();  // lives as long as the process
  while (input.size() >= 2) {
    const bool stranger = (input[0] & 0x80) != 0;
    const std::size_t length = std::min<std::size_t>(((input[0] & 0x7F) << 8) | input[1], input.size() - 2);
    const auto datagram = input.subspan(2, length);
    check_channel_data(datagram);
    allocated->conn->deliver(std::vector<std::uint8_t>(datagram.begin(), datagram.end()),
                             stranger ? kStranger : kServer);
    allocated->loop.run_ready();
    input = input.subspan(2 + length);
  }
  allocated->conn->sent.clear();
  allocated->server.requests.clear();
  allocated->server.data.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dispatch(std::span<const std::uint8_t>(data, size));
  return 0;
}
