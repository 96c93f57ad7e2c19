// Feeds arbitrary bytes to every decoder of peer input in this module: the chunk reassembler (the input cut
// into messages at 0xFF bytes), the frame reader and the end-to-end record readers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)p2p_rpc::read_rpc_frame({data, size});
  (void)e2ee::read_kx_message(text);
  (void)e2ee::read_envelope(text);
  (void)e2ee::read_inner_req(text);
  (void)e2ee::read_inner_reply(text);

  p2p_rpc::RpcChunkAssembler::Limits limits;
  limits.max_buffered_bytes = 1 << 16;
  p2p_rpc::RpcChunkAssembler assembler(limits);
  p2p_rpc::RpcChunkAssembler::Clock::time_point now{};
  std::vector<std::uint8_t> message;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0xFF) {
      if (auto whole = assembler.push_chunk(std::move(message), now)) (void)p2p_rpc::read_rpc_frame(*whole);
      message.clear();
      now += std::chrono::seconds(1);
    } else {
      message.push_back(data[i]);
    }
  }
  return 0;
}
