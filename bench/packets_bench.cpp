// Encode and decode cost of each data-channel packet kind and media header, with heap allocations per
// operation counted through a replaced global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/messages/host_event_packet.hpp"
#include "core/messages/input_packets.hpp"
#include "core/messages/media_headers.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Out of line, so that the compiler does not pair an inlined free() with the built-in new and warn.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zv::messages;
using R = ReliableInputPacket;
using F = FastInputPacket;
using H = HostEventPacket;

// Runs `op` per iteration and reports the heap allocations it made on average.
template <class Op>
void measure(benchmark::State& state, Op op) {
  const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) op();
  const double made = static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before);
  state.counters["allocs"] = benchmark::Counter(made, benchmark::Counter::kAvgIterations);
}

template <class Packet>
void encode(benchmark::State& state, const Packet& packet) {
  measure(state, [&] { benchmark::DoNotOptimize(packet.encode()); });
}

template <class Packet>
void decode(benchmark::State& state, const Packet& packet) {
  const std::vector<std::uint8_t> bytes = packet.encode();
  measure(state, [&] { benchmark::DoNotOptimize(Packet::decode(bytes)); });
}

const R kMouseButton{R::MouseButton{0, true, true, 32768, 32768, 1}};
const R kKey{R::Key{0x04, true, 0x02}};
const R kText{R::Text{"hello, \xE4\xBD\xA0\xE5\xA5\xBD"}};
const R kLongText{R::Text{std::string(200, 'x')}};
const F kMouseNorm{F::MouseNorm{1, 1000, 2000}};
const F kScroll{F::Scroll{2, 0, -3, true}};
const F kGamepad{F::Gamepad{3, 0xF0F0, 1, -1, 2, -2, 100, 200}};
const F kPing{F::Ping{1'700'000'000'000'000}};
const H kPong{H::Pong{1'700'000'000'000'000, kPongHostValue}};
const H kStats{H::Stats{1920, 1080, 60, 8000, false, false, false, true, false}};

BENCHMARK_CAPTURE(encode, reliable_mouse_button, kMouseButton);
BENCHMARK_CAPTURE(decode, reliable_mouse_button, kMouseButton);
BENCHMARK_CAPTURE(encode, reliable_key, kKey);
BENCHMARK_CAPTURE(decode, reliable_key, kKey);
BENCHMARK_CAPTURE(encode, reliable_text, kText);
BENCHMARK_CAPTURE(decode, reliable_text, kText);
BENCHMARK_CAPTURE(encode, reliable_text_200, kLongText);
BENCHMARK_CAPTURE(decode, reliable_text_200, kLongText);
BENCHMARK_CAPTURE(encode, fast_mouse_norm, kMouseNorm);
BENCHMARK_CAPTURE(decode, fast_mouse_norm, kMouseNorm);
BENCHMARK_CAPTURE(encode, fast_scroll, kScroll);
BENCHMARK_CAPTURE(decode, fast_scroll, kScroll);
BENCHMARK_CAPTURE(encode, fast_gamepad, kGamepad);
BENCHMARK_CAPTURE(decode, fast_gamepad, kGamepad);
BENCHMARK_CAPTURE(encode, fast_ping, kPing);
BENCHMARK_CAPTURE(decode, fast_ping, kPing);
BENCHMARK_CAPTURE(encode, host_pong, kPong);
BENCHMARK_CAPTURE(decode, host_pong, kPong);
BENCHMARK_CAPTURE(encode, host_stats, kStats);
BENCHMARK_CAPTURE(decode, host_stats, kStats);

const VideoChunkHeader kFrameHeader{7, 0, 0, 123456, 1920, 1080, 1, true, false};


void video_chunk_decode(benchmark::State& state) {
  std::vector<std::uint8_t> payload;
  kFrameHeader.write_into(payload);
  payload.resize(VideoChunkHeader::kSize + kVideoChunkBytes);
  measure(state, [&] { benchmark::DoNotOptimize(VideoChunk::decode(payload)); });
}
BENCHMARK(video_chunk_decode);

// A whole frame of the given size split into its payloads.
void video_frame_split(benchmark::State& state) {
  const std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x5A);
  measure(state, [&] { benchmark::DoNotOptimize(split_video_frame(kFrameHeader, frame)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(video_frame_split)->Arg(1140)->Arg(16 * 1024)->Arg(256 * 1024);

const AudioPacketHeader kAudioHeader{9, 123456, AudioPacketHeader::rate_field(48000), 2};

template <class Header>
void header_write(benchmark::State& state, const Header& header) {
  std::vector<std::uint8_t> out;
  out.reserve(Header::kSize);
  measure(state, [&] {
    out.clear();
    header.write_into(out);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK_CAPTURE(header_write, video, kFrameHeader);
BENCHMARK_CAPTURE(header_write, audio, kAudioHeader);

void audio_packet_decode(benchmark::State& state) {
  std::vector<std::uint8_t> payload;
  kAudioHeader.write_into(payload);
  payload.resize(AudioPacketHeader::kSize + 960 * 2 * 2);  // 10 ms of 48 kHz stereo
  measure(state, [&] { benchmark::DoNotOptimize(AudioPacket::decode(payload)); });
}
BENCHMARK(audio_packet_decode);

}  // namespace
