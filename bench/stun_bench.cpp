// The per-packet STUN work of a connectivity check: building a signed Binding request, and decoding and
// verifying one.
#include <benchmark/benchmark.h>

#include "core/stun/stun.hpp"

namespace {

using namespace zv::stun;

const MessageIntegrity kKey = MessageIntegrity::short_term("VOkJxbRl1RmTxUk/WvJxBt");

Message binding_request() {
  return *Message::build(MessageType{Method::Binding, MessageClass::Request}, new_transaction_id(),
                         Username{"evtjh6vYAbCdEfGh:KlMnOpQrStUvWxYz"}, IceControlling{0x932ff9b151263b36},
                         Priority{0x6e0001ff}, UseCandidate{}, kKey, Fingerprint{});
}

void BuildSignedBindingRequest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(binding_request());
}
BENCHMARK(BuildSignedBindingRequest);

void DecodeAndVerifyBindingRequest(benchmark::State& state) {
  const Message request = binding_request();
  const std::vector<std::uint8_t> wire(request.raw().begin(), request.raw().end());
  for (auto _ : state) {
    auto m = Message::decode(wire);
    benchmark::DoNotOptimize(Username::get_from(*m));
    benchmark::DoNotOptimize(kKey.check(*m));
    benchmark::DoNotOptimize(Fingerprint::check(*m));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(DecodeAndVerifyBindingRequest);

}  // namespace
