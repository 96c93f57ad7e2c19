// Datagrams on the path a peer connection runs DTLS over, as anyone on that path could send them: the demux by
// first byte, the early buffer before the handshake starts and the DTLS record layer once it has started.
//
// Input: the number of datagrams to send before the descriptions are exchanged, then the datagrams, each a
// length-prefixed part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <boost/asio/io_context.hpp>

#include "core/rtc/test_support.hpp"
#include "core/runtime/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::rtc;
  zv::runtime::testing::FuzzInput input({data, size});
  boost::asio::io_context io;
  Api api(testing::external_transport_settings(), io.get_executor());
  auto offerer = api.create_peer_connection({});
  auto answerer = api.create_peer_connection({});
  if (!offerer || !answerer) std::abort();
  (void)(*offerer)->create_data_channel("zv-rpc");
  auto [ours, theirs] = make_memory_datagram_pair();
  (*answerer)->set_transport(ours);
  std::size_t early = input.u8();
  bool negotiated = false;
  while (!input.empty()) {
    if (!negotiated && early-- == 0) {
      negotiated = true;
      (void)testing::negotiate(**offerer, **answerer);
    }
    theirs->send(input.part());
    io.poll();
  }
  (*answerer)->close();
  (*offerer)->close();
  io.poll();
  return 0;
}
