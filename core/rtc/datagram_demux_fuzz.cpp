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

namespace {

// An offer with a data channel, made once a process: a peer connection costs more than most inputs (its
// certificate above all), and the answerer, new for every input, is all the datagrams reach.
const zv::rtc::SessionDescriptionText& offer() {
  using namespace zv::rtc;
  static const SessionDescriptionText made = [] {
    boost::asio::io_context io;
    Api api(testing::external_transport_settings(), io.get_executor());
    auto offerer = api.create_peer_connection({});
    if (!offerer) std::abort();
    (void)(*offerer)->create_data_channel("zv-rpc");
    auto text = (*offerer)->create_offer();
    if (!text || !(*offerer)->set_local_description(*text)) std::abort();
    (*offerer)->close();
    io.poll();
    return *text;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::rtc;
  const SessionDescriptionText& remote = offer();
  zv::runtime::testing::FuzzInput input({data, size});
  boost::asio::io_context io;
  Api api(testing::external_transport_settings(), io.get_executor());
  auto answerer = api.create_peer_connection({});
  if (!answerer) std::abort();
  auto [ours, theirs] = make_memory_datagram_pair();
  (*answerer)->set_transport(ours);
  std::size_t early = input.u8();
  bool negotiated = false;
  while (!input.empty()) {
    if (!negotiated && early-- == 0) {
      negotiated = true;
      if ((*answerer)->set_remote_description(remote)) {
        auto answer = (*answerer)->create_answer();
        if (answer) (void)(*answerer)->set_local_description(*answer);
      }
    }
    theirs->send(input.part());
    io.poll();
  }
  (*answerer)->close();
  io.poll();
  return 0;
}
