// Feeds arbitrary bytes to every decoder of peer input in this module: the chunk reassembler, the frame reader
// and the end-to-end record readers. For the reassembler the input is a run of length-prefixed messages, so
// that every byte value can stand in a chunk header.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/rpc/e2ee/e2ee_records.hpp"
#include "core/rpc/p2p_rpc/rpc_chunks.hpp"
#include "core/rpc/p2p_rpc/rpc_frame.hpp"
#include "core/runtime/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)p2p_rpc::read_rpc_frame({data, size});
  (void)e2ee::read_kx_message(text);
  (void)e2ee::read_envelope(text);
  (void)e2ee::read_inner_req(text);
  (void)e2ee::read_inner_reply(text);

  p2p_rpc::RpcChunkAssembler::Limits limits;
  limits.max_held_bytes = 1 << 16;
  p2p_rpc::RpcChunkAssembler assembler(limits);
  p2p_rpc::RpcChunkAssembler::Clock::time_point now{};
  runtime::testing::FuzzInput input({data, size});
  while (!input.empty()) {
    if (auto whole = assembler.push_chunk(input.bytes(), now)) (void)p2p_rpc::read_rpc_frame(*whole);
    if (assembler.held_bytes() > limits.max_held_bytes) std::abort();
    now += std::chrono::seconds(1);
  }
  return 0;
}
