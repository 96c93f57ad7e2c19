// The media session between two nodes in network namespaces of their own (needs root), frames pushed through
// zv_host_push_video_frame and received at the viewer's slot 19:
// - added latency of the host's path (push to the last chunk written to the transport) and of the viewer's (the
//   last chunk written to slot 19, which includes the hop over the veth pair), for 1080p keyframes and P-frames,
//   p50 and p99, beside the aim of 1 ms;
// - 20 Mbit/s of video for 10 s with the CPU time each node spent (its threads, told apart by their namespace),
//   beside plain UDP carrying the same bytes at the same pace (a frame's datagrams every 16.7 ms) on a pair of
//   the same kind: the host beside the UDP sender, the viewer beside the UDP receiver.
// Build with -DZV_TESTS=ON as well: the nodes are driven by the tests' relay fixture.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "bench/raw_udp.hpp"
#include "bench/stats.hpp"
#include "core/node/session_relay_support.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zv::bench::percentile;
using zv::node::testing::Relay;
using zv::node::testing::Side;
using zv::node::testing::SlotCall;

// When the host wrote the last chunk of each frame (its marker packet), by RTP timestamp.
struct WriteTimes {
  std::mutex mutex;
  std::map<std::uint32_t, Clock::time_point> last_chunk;
  bool watch(std::span<const std::uint8_t> d) {
    const bool rtp = d.size() >= 12 && d[0] >= 128 && d[0] <= 191 && (d[1] & 0x80) && !(d[1] >= 192 && d[1] <= 223);
    if (!rtp) return false;
    const std::uint32_t timestamp = std::uint32_t{d[4]} << 24 | std::uint32_t{d[5]} << 16 | d[6] << 8 | d[7];
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    last_chunk.emplace(timestamp, now);
    return false;
  }
  std::optional<Clock::time_point> of(std::uint32_t timestamp) {
    std::lock_guard lock(mutex);
    auto it = last_chunk.find(timestamp);
    if (it == last_chunk.end()) return std::nullopt;
    return it->second;
  }
};

// Two nodes in a namespace each, in session.
struct Lab {
  zv::ice::testing::NamespacePair pair{29};
  std::shared_ptr<WriteTimes> writes = std::make_shared<WriteTimes>();
  std::mutex mutex;
  std::vector<Clock::time_point> delivered;  // slot 19, in order
  Relay relay;
  std::optional<Side> host;
  std::optional<Side> client;

  std::string start() {
    if (auto failure = pair.create(); !failure.empty()) return failure;
    auto filters = zv::rtc_session::NetworkFilters::production();
    filters.drop_outgoing = [w = writes](std::span<const std::uint8_t> d) { return w->watch(d); };
    host.emplace("a0a0a0a0-0000-4000-8000-000000000029", pair.name(0), std::move(filters));
    client.emplace("c1c1c1c1-0000-4000-8000-000000000029", pair.name(1),
                   zv::rtc_session::NetworkFilters::production());
    if (!host->handle || !client->handle) return "cannot start the nodes in their namespaces";
    // The viewer's CPU is its node's alone, not a copy of every frame into the recorder.
    client->recorder.keep_frame_bytes = false;
    if (!relay.connect(*client, *host, {}, [this](const SlotCall& call) {
          if (call.slot != 19) return;
          const auto now = Clock::now();
          std::lock_guard lock(mutex);
          delivered.push_back(now);
        })) {
      return "the session did not connect";
    }
    return {};
  }
  ~Lab() {
    if (host && client && host->handle && client->handle) {
      zv_node_disconnect_client(client->handle);
      (void)zv::node::testing::eventually(
          [&] { return !zv::node::node_of(host->handle).state()->host_session.get(); });
    }
    client.reset();
    host.reset();
  }

  std::size_t delivered_count() {
    std::lock_guard lock(mutex);
    return delivered.size();
  }
  void push(const std::vector<std::uint8_t>& data, std::uint64_t pts, bool keyframe) {
    zv_host_push_video_frame(host->handle, data.data(), data.size(), 1920, 1080, pts, keyframe, 0, 1);
  }
};

// 1080p frames of a keyframe's and a P-frame's size, one at a time: push, last chunk written, slot 19.
void BM_HostAndViewerAddedLatency(benchmark::State& state) {
  const bool keyframe = state.range(0) != 0;
  const std::size_t size = keyframe ? 150'000 : 25'000;
  Lab lab;
  if (auto failure = lab.start(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  std::vector<double> host_us, viewer_us;
  std::uint64_t pts = 1'000'000;
  // The first frame the viewer takes is a keyframe.
  lab.push(std::vector<std::uint8_t>(size, 1), pts, true);
  if (!zv::node::testing::eventually([&] { return lab.delivered_count() == 1; })) {
    state.SkipWithError("the first frame never arrived");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      pts += 16'667;
      const std::size_t before = lab.delivered_count();
      std::vector<std::uint8_t> frame(size, static_cast<std::uint8_t>(i));
      const auto pushed = Clock::now();
      lab.push(frame, pts, keyframe);
      if (!zv::node::testing::eventually([&] { return lab.delivered_count() > before; })) {
        state.SkipWithError("a frame never arrived");
        return;
      }
      const auto written = lab.writes->of(static_cast<std::uint32_t>(pts * 90 / 1000));
      Clock::time_point arrived;
      {
        std::lock_guard lock(lab.mutex);
        arrived = lab.delivered.back();
      }
      if (!written) continue;
      host_us.push_back(std::chrono::duration<double, std::micro>(*written - pushed).count());
      viewer_us.push_back(std::chrono::duration<double, std::micro>(arrived - *written).count());
      std::this_thread::sleep_for(5ms);  // frames of a 60 fps source never overlap
    }
  }
  std::sort(host_us.begin(), host_us.end());
  std::sort(viewer_us.begin(), viewer_us.end());
  state.counters["host_p50_us"] = percentile(host_us, 0.50);
  state.counters["host_p99_us"] = percentile(host_us, 0.99);
  state.counters["viewer_p50_us"] = percentile(viewer_us, 0.50);
  state.counters["viewer_p99_us"] = percentile(viewer_us, 0.99);
  state.counters["aim_p99_us"] = 1000;
  state.counters["relayed"] = double(zv::node::node_of(lab.host->handle).state()->host_session.get()->relayed());
}

// CPU seconds (user and system) of this process's threads in network namespace ns.
double namespace_cpu_seconds(const std::string& ns) {
  struct stat target {};
  if (stat(("/run/netns/" + ns).c_str(), &target) != 0) return 0;
  const double tick = double(sysconf(_SC_CLK_TCK));
  double total = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    struct stat net {};
    if (stat((task + "/ns/net").c_str(), &net) != 0 || net.st_ino != target.st_ino) continue;
    std::ifstream in(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    total += (utime + stime) / tick;
  }
  closedir(tasks);
  return total;
}

// 20 Mbit/s: 60 frames a second of 41,667 bytes (a keyframe every 2 s), for 10 s.
void BM_Sustained20MbitBetweenNamespaces(benchmark::State& state) {
  constexpr int kFps = 60;
  constexpr int kSeconds = 10;
  constexpr std::size_t kFrame = 20'000'000 / 8 / kFps;
  Lab lab;
  if (auto failure = lab.start(); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  double host_cpu = 0, client_cpu = 0, seconds = 0;
  std::size_t delivered = 0;
  for (auto _ : state) {
    const double host0 = namespace_cpu_seconds(lab.pair.name(0));
    const double client0 = namespace_cpu_seconds(lab.pair.name(1));
    const std::size_t before = lab.delivered_count();
    const auto start = Clock::now();
    std::vector<std::uint8_t> frame(kFrame, 7);
    for (int i = 0; i < kFps * kSeconds; ++i) {
      std::this_thread::sleep_until(start + i * 16'667us);
      frame[0] = static_cast<std::uint8_t>(i);
      lab.push(frame, 1'000'000 + 16'667ull * i, i % (2 * kFps) == 0);
    }
    std::this_thread::sleep_for(300ms);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    host_cpu = namespace_cpu_seconds(lab.pair.name(0)) - host0;
    client_cpu = namespace_cpu_seconds(lab.pair.name(1)) - client0;
    delivered = lab.delivered_count() - before;
  }
  state.counters["frames_delivered"] = double(delivered);
  state.counters["frames_pushed"] = kFps * kSeconds;
  state.counters["host_cpu_s"] = host_cpu;
  state.counters["viewer_cpu_s"] = client_cpu;
  state.counters["host_cpu_pct"] = 100 * host_cpu / seconds;
  state.counters["viewer_cpu_pct"] = 100 * client_cpu / seconds;

  // The reference: each frame's bytes as 1162-byte datagrams of plain UDP, sent at the frames' pace.
  zv::ice::testing::NamespacePair pair(30);
  if (auto failure = pair.create(); !failure.empty()) return state.SkipWithError(failure.c_str());
  constexpr std::uint64_t kPerFrame = (kFrame + 1161) / 1162;
  const auto udp = zv::bench::raw_udp_transfer(pair, 1162, kPerFrame * kFps * kSeconds, {kPerFrame, 16'667us});
  state.counters["udp_sender_cpu_s"] = udp.sender_cpu_seconds;
  state.counters["udp_receiver_cpu_s"] = udp.receiver_cpu_seconds;
  state.counters["udp_datagrams_received"] = double(udp.received);
  const auto ratio = [](double ours, double udp) { return udp > 0 ? ours / udp : 0; };
  std::printf("CPU for 20 Mbit/s over 10 s: host %.2f s beside the UDP sender's %.2f s (%.1fx, aim under 2x); "
              "viewer %.2f s beside the UDP receiver's %.2f s (%.1fx)\n",
              host_cpu, udp.sender_cpu_seconds, ratio(host_cpu, udp.sender_cpu_seconds), client_cpu,
              udp.receiver_cpu_seconds, ratio(client_cpu, udp.receiver_cpu_seconds));
}

BENCHMARK(BM_HostAndViewerAddedLatency)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sustained20MbitBetweenNamespaces)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
