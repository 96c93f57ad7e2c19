// Bulk transfer over an ordered data channel in 32 KiB messages between two network namespaces joined by a
// veth pair: our peer connections (1, 2 or 4 pairs at once, each agent in its namespace), and in the same run two
// aiortc peers (Debian's python3-aiortc) doing the same transfer, each with its CPU seconds per GB and peak
// resident memory. Needs root for the namespaces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/ordered_bulk_link.hpp"
#include "bench/raw_udp.hpp"
#include "bench/usage.hpp"
#include "core/rtc/aiortc_process.hpp"
#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/test_support.hpp"

namespace {

using namespace zv::rtc;
using zv::rtc::testing::NamespacePair;
using zv::bench::BulkLink;
using zv::rtc::testing::NetnsPeer;

constexpr std::size_t kBatch = 64 * 1024 * 1024;  // bytes per connection and iteration

double per_gb(double seconds, double bytes) { return bytes > 0 ? seconds / (bytes / 1e9) : 0; }

// state.range(0) connections at once between the two namespaces, each moving kBatch an iteration. Beside the
// speed: the CPU seconds per GB of the whole process (both ends of every connection), its peak resident memory
// during the transfer, what the receiving agents read and then had to drop, and the same bytes as plain UDP
// datagrams of an SCTP packet's size on the same namespaces (sendmmsg/recvmmsg), the limit the data channel is
// measured against.
void BM_NamespaceOrderedBulk(benchmark::State& state) {
  const auto connections = std::size_t(state.range(0));
  NamespacePair namespaces(13);
  std::vector<std::unique_ptr<BulkLink>> links;
  auto failure = namespaces.create();
  while (failure.empty() && links.size() < connections) {
    links.push_back(std::make_unique<BulkLink>());
    failure = links.back()->open(namespaces.name(0), namespaces.name(1));
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  zv::bench::reset_peak_rss();
  const double cpu0 = zv::bench::cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    std::vector<std::uint64_t> targets;
    std::vector<std::thread> senders;
    for (auto& link : links) {
      targets.push_back(link->received_now() + kBatch);
      senders.emplace_back([&link = *link] { link.send(kBatch); });
    }
    for (auto& sender : senders) sender.join();
    for (std::size_t i = 0; i < links.size(); ++i) links[i]->wait_received(targets[i]);
  }
  const double cpu = zv::bench::cpu_seconds(RUSAGE_SELF) - cpu0;
  const double bytes = double(state.iterations() * connections * kBatch);
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters["Mbit/s"] = benchmark::Counter(bytes * 8 / 1e6, benchmark::Counter::kIsRate);
  state.counters["cpu_s_per_GB"] = per_gb(cpu, bytes);
  state.counters["peak_rss_MiB"] = zv::bench::peak_rss_mib();
  double dropped = 0;
  for (auto& link : links) dropped += double(link->peer[1].pc->inbound_datagrams_dropped());
  state.counters["datagrams_dropped"] = dropped;
  links.clear();
  constexpr std::size_t kDatagram = 1200;
  auto raw = zv::bench::raw_udp_transfer(namespaces, kDatagram, kBatch / kDatagram);
  state.counters["raw_udp_Mbit/s"] = raw.seconds > 0 ? double(raw.received * kDatagram) * 8 / 1e6 / raw.seconds : 0;
  state.counters["raw_udp_delivered_%"] = raw.sent ? 100.0 * double(raw.received) / double(raw.sent) : 0;
  state.counters["raw_udp_cpu_s_per_GB"] = per_gb(raw.cpu_seconds, double(raw.received * kDatagram));
}
BENCHMARK(BM_NamespaceOrderedBulk)->ArgName("connections")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(3.0);

// Two aiortc peers: the offerer sends, the answerer receives and reports the seconds from its first
// message to its last.
constexpr std::string_view kAiortcBulk = R"py(
# CPU seconds since cpu0 and the peak resident memory in KiB.
def usage(cpu0):
    return "%.6f %d" % (time.process_time() - cpu0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)

async def main(role, total):
    loop = asyncio.get_running_loop()
    pc = RTCPeerConnection()
    done = asyncio.Event()
    state = {"bytes": 0, "start": None, "cpu": None}
    if role == "send":
        ch = pc.createDataChannel("bulk")
        low = asyncio.Event()
        ch.bufferedAmountLowThreshold = 512 * 1024
        ch.on("bufferedamountlow", low.set)
        async def pump():
            payload = b"\x5a" * 32768
            state["cpu"] = time.process_time()
            sent = 0
            while sent < total:
                if ch.bufferedAmount > 1024 * 1024:
                    low.clear()
                    await low.wait()
                ch.send(payload)
                sent += len(payload)
        ch.on("open", lambda: asyncio.ensure_future(pump()))
        await pc.setLocalDescription(await pc.createOffer())
        write_description(pc.localDescription.sdp)
        await pc.setRemoteDescription(RTCSessionDescription(await read_description(loop), "answer"))
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            if line.strip() == "usage":
                print("usage %s" % usage(state["cpu"]), flush=True)
    else:
        def on_channel(ch):
            def on_message(message):
                if state["start"] is None:
                    state["start"] = time.monotonic()
                    state["cpu"] = time.process_time()
                state["bytes"] += len(message)
                if state["bytes"] >= total:
                    print("done %.6f %s" % (time.monotonic() - state["start"], usage(state["cpu"])), flush=True)
                    done.set()
            ch.on("message", on_message)
        pc.on("datachannel", on_channel)
        await pc.setRemoteDescription(RTCSessionDescription(await read_description(loop), "offer"))
        await pc.setLocalDescription(await pc.createAnswer())
        write_description(pc.localDescription.sdp)
        await done.wait()
    await pc.close()

import resource
asyncio.run(main(sys.argv[1], int(sys.argv[2])))
)py";

void BM_AiortcNamespaceOrderedBulk(benchmark::State& state) {
  NamespacePair namespaces(14);
  if (auto failure = namespaces.create(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  constexpr std::size_t kAiortcBatch = 16 * 1024 * 1024;  // aiortc is slow; a smaller batch keeps the run short
  double cpu = 0, peak_rss_kib = 0;
  for (auto _ : state) {
    zv::rtc::testing::AiortcProcess sender, receiver;
    const std::string bytes = std::to_string(kAiortcBatch);
    std::optional<std::string> offer, answer;
    if (!sender.start(namespaces.name(0), kAiortcBulk, {"send", bytes}).empty() ||
        !receiver.start(namespaces.name(1), kAiortcBulk, {"recv", bytes}).empty() ||
        !(offer = sender.read_description())) {
      state.SkipWithError("aiortc peers did not start");
      break;
    }
    receiver.send_description(*offer);
    if (!(answer = receiver.read_description())) {
      state.SkipWithError("aiortc gave no answer");
      break;
    }
    sender.send_description(*answer);
    // Each side's CPU seconds over the transfer and its peak resident memory in KiB.
    double seconds = -1, receiver_cpu = 0, receiver_rss = 0, sender_cpu = 0, sender_rss = 0;
    while (auto line = receiver.read_line()) {
      if (std::sscanf(line->c_str(), "done %lf %lf %lf", &seconds, &receiver_cpu, &receiver_rss) == 3) break;
    }
    sender.send_line("usage");
    while (auto line = sender.read_line()) {
      if (std::sscanf(line->c_str(), "usage %lf %lf", &sender_cpu, &sender_rss) == 2) break;
    }
    if (seconds < 0) {
      state.SkipWithError("aiortc transfer did not finish");
      break;
    }
    state.SetIterationTime(seconds);
    cpu += sender_cpu + receiver_cpu;
    peak_rss_kib = std::max(peak_rss_kib, sender_rss + receiver_rss);
  }
  const double bytes = double(state.iterations() * kAiortcBatch);
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters["Mbit/s"] = benchmark::Counter(bytes * 8 / 1e6, benchmark::Counter::kIsRate);
  // Both processes together, as ours counts both ends in its one process.
  state.counters["cpu_s_per_GB"] = per_gb(cpu, bytes);
  state.counters["peak_rss_MiB"] = peak_rss_kib / 1024;
}
BENCHMARK(BM_AiortcNamespaceOrderedBulk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Video keyframes of 440 RTP packets of 1,162 payload bytes (a 1080p keyframe of the media session) from one of
// our peer connections to another between the namespaces, over DTLS-SRTP with the session's NACK and report
// features. The iteration time is the sender's: from the first write_rtp to the last returning. Reported beside
// it: packets a second end to end (until the receiver's track delivered the keyframe, or 2 s passed), the share
// of packets that arrived, and as the reference the same keyframes as plain UDP datagrams of the SRTP packets'
// size on the same namespaces (sendmmsg/recvmmsg, no stack above the sockets).
void BM_NamespaceVideoKeyframes(benchmark::State& state) {
  using namespace std::chrono_literals;
  constexpr std::size_t kKeyframe = 440;
  NamespacePair namespaces(15);
  std::array<NetnsPeer, 2> peer;
  auto failure = namespaces.create();
  for (int i = 0; i < 2 && failure.empty(); ++i) {
    failure = peer[i].enter(namespaces.name(i));
    if (failure.empty()) {
      peer[i].make(NetnsPeer::udp4_settings(), zv::rtc::testing::session_media_engine(),
                   zv::rtc::testing::session_interceptors());
    }
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  auto& tx = peer[0];
  auto& rx = peer[1];
  auto video = LocalTrack::create({"video/HEVC", 90000, 0, "", {}}, "zv-video", "zvremote-stream");
  if (!tx.pc->add_track(video) || !zv::rtc::testing::negotiate(*tx.pc, *rx.pc)) {
    state.SkipWithError("negotiation failed");
    return;
  }
  for (int i = 0; i < 2; ++i) {
    for (const auto& c : peer[i].gathered_candidates()) (void)peer[1 - i].pc->add_ice_candidate(c);
  }
  if (!rx.wait([&] { return rx.tracks.size() == 1; }) ||
      !tx.wait([&] { return tx.pc->connection_state() == PeerConnectionState::Connected; })) {
    state.SkipWithError("the connection did not come up");
    return;
  }
  // Each packet of a keyframe, built once; the sequence number is set as it goes.
  rtp::Packet chunk;
  chunk.header.payload_type = 126;
  chunk.payload.assign(1162, 0x5a);
  auto packet = rtp::serialize(chunk);
  std::uint16_t seq = 0;
  std::uint32_t timestamp = 0;
  std::uint64_t sent = 0, delivered = 0;
  double end_to_end = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(rx.m);
      rx.rtp[MediaKind::Video].clear();
    }
    timestamp += 3000;
    packet[4] = std::uint8_t(timestamp >> 24);
    packet[5] = std::uint8_t(timestamp >> 16);
    packet[6] = std::uint8_t(timestamp >> 8);
    packet[7] = std::uint8_t(timestamp);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kKeyframe; ++i) {
      packet[1] = std::uint8_t((i + 1 == kKeyframe ? 0x80 : 0) | 126);
      packet[2] = std::uint8_t(seq >> 8);
      packet[3] = std::uint8_t(seq);
      ++seq;
      if (video->write_rtp(packet)) ++sent;
    }
    auto written = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(written - start).count());
    {
      std::unique_lock lock(rx.m);
      rx.cv.wait_for(lock, 2s, [&] { return rx.rtp[MediaKind::Video].size() >= kKeyframe; });
      delivered += rx.rtp[MediaKind::Video].size();
    }
    end_to_end += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["packets/s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
  state.counters["end_to_end_packets/s"] = double(delivered) / end_to_end;
  state.counters["delivered_%"] = sent ? 100.0 * double(delivered) / double(sent) : 0;
  for (auto& p : peer) p.stop();

  constexpr std::size_t kSrtpPacket = rtp::kFixedHeaderSize + 1162 + 16;
  double raw_send = 0, raw_end_to_end = 0;
  std::uint64_t raw_sent = 0, raw_received = 0;
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    auto raw = zv::bench::raw_udp_transfer(namespaces, kSrtpPacket, kKeyframe);
    raw_send += raw.send_seconds;
    raw_end_to_end += raw.seconds;
    raw_sent += raw.sent;
    raw_received += raw.received;
  }
  state.counters["raw_udp_packets/s"] = raw_send > 0 ? double(raw_sent) / raw_send : 0;
  state.counters["raw_udp_end_to_end_packets/s"] = raw_end_to_end > 0 ? double(raw_received) / raw_end_to_end : 0;
  state.counters["raw_udp_delivered_%"] = raw_sent ? 100.0 * double(raw_received) / double(raw_sent) : 0;
}
BENCHMARK(BM_NamespaceVideoKeyframes)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

}  // namespace
