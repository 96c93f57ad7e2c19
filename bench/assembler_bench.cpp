// The viewer's frame assembler, per chunk: the payloads of 1080p frames (a keyframe of 150 KB, then P-frames of
// 25 KB) pushed in order, and reordered (each frame's chunks in reverse, and every other frame after its
// successor, so that it is parked first). Beside it, the least any assembler does: copying each chunk's bytes into
// its frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "core/messages/media_headers.hpp"
#include "core/session/assembler.hpp"

namespace {

using zv::messages::kVideoChunkBytes;
using zv::messages::VideoChunkHeader;

constexpr std::size_t kKeyframeBytes = 150'000;
constexpr std::size_t kFrameBytes = 25'000;
constexpr std::uint32_t kFramesPerGroup = 30;  // a keyframe, then 29 P-frames

using Payload = std::vector<std::uint8_t>;

// The chunk payloads of frame id, as the host's writer makes them.
std::vector<Payload> chunks_of(std::uint32_t id, bool keyframe) {
  const std::size_t size = keyframe ? kKeyframeBytes : kFrameBytes;
  const std::size_t count = (size + kVideoChunkBytes - 1) / kVideoChunkBytes;
  std::vector<Payload> out;
  for (std::size_t i = 0; i < count; ++i) {
    Payload payload;
    VideoChunkHeader{id, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(count), id * 16'667ull, 1920, 1080,
                     1, keyframe, false}
        .write_into(payload);
    const std::size_t length = std::min(kVideoChunkBytes, size - i * kVideoChunkBytes);
    payload.resize(payload.size() + length, static_cast<std::uint8_t>(id + i));
    out.push_back(std::move(payload));
  }
  return out;
}

// One group of frames in the order they reach the viewer.
std::vector<Payload> group(std::uint32_t first_id, bool reordered) {
  std::vector<std::vector<Payload>> frames;
  for (std::uint32_t f = 0; f < kFramesPerGroup; ++f) frames.push_back(chunks_of(first_id + f, f == 0));
  if (reordered) {
    for (auto& frame : frames) std::reverse(frame.begin(), frame.end());
    for (std::size_t f = 1; f + 1 < frames.size(); f += 2) std::swap(frames[f], frames[f + 1]);
  }
  std::vector<Payload> out;
  for (auto& frame : frames) {
    for (auto& chunk : frame) out.push_back(std::move(chunk));
  }
  return out;
}

void run_assembler(benchmark::State& state, bool reordered) {
  // Fresh ids for every group, so that the assembler never sees a frame it has delivered.
  std::vector<std::vector<Payload>> groups;
  for (std::uint32_t g = 0; g < 64; ++g) groups.push_back(group(1 + g * kFramesPerGroup, reordered));
  std::size_t chunks = 0;
  std::size_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zv::assembler::ZeroDelayAssembler assembler(0);
    state.ResumeTiming();
    for (const auto& payloads : groups) {
      for (const auto& payload : payloads) {
        auto out = assembler.push_rtp_payload_at(payload, 1);
        if (auto* done = std::get_if<zv::assembler::Frames>(&out)) frames += done->frames.size();
        benchmark::DoNotOptimize(out);
      }
      chunks += payloads.size();
    }
  }
  if (frames != std::size_t(state.iterations()) * groups.size() * kFramesPerGroup) {
    state.SkipWithError("the assembler did not deliver every frame");
  }
  state.counters["per_chunk"] = benchmark::Counter(double(chunks), benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
  state.SetItemsProcessed(std::int64_t(chunks));
}

void BM_AssemblerInOrder(benchmark::State& state) { run_assembler(state, false); }
void BM_AssemblerReordered(benchmark::State& state) { run_assembler(state, true); }

// The reference: each chunk's bytes copied into a frame buffer sized for it, nothing else.
void BM_ChunkCopyReference(benchmark::State& state) {
  const auto payloads = group(1, false);
  std::vector<std::uint8_t> frame(kKeyframeBytes);
  std::size_t chunks = 0;
  for (auto _ : state) {
    for (const auto& payload : payloads) {
      const std::size_t index = (payload[4] | payload[5] << 8);  // little-endian chunk index
      std::memcpy(frame.data() + (index * kVideoChunkBytes) % (kKeyframeBytes - kVideoChunkBytes),
                  payload.data() + VideoChunkHeader::kSize, payload.size() - VideoChunkHeader::kSize);
      benchmark::ClobberMemory();
    }
    chunks += payloads.size();
  }
  state.counters["per_chunk"] = benchmark::Counter(double(chunks), benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
  state.SetItemsProcessed(std::int64_t(chunks));
}

BENCHMARK(BM_AssemblerInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssemblerReordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkCopyReference)->Unit(benchmark::kMicrosecond);

}  // namespace
