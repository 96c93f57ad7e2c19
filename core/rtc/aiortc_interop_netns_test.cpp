// Our peer connection against aiortc (Debian's python3-aiortc) in both roles, each in a network namespace
// the test creates: ICE, DTLS, SCTP and DCEP interoperate, on ordered and unordered channels and with
// messages as large as the peer accepts; DTLS-SRTP media goes both ways, and aiortc's RTCP reaches our senders.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/rtc/aiortc_process.hpp"
#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/sdp.hpp"
#include "core/rtc/test_support.hpp"

namespace zv::rtc {
namespace {

using namespace std::chrono_literals;

using testing::NetnsPeer;

// The other side: it echoes every message on the channel it came on; in the offering role it opens the
// channels itself. Once the descriptions are exchanged it reports its channels' closing and the states of its
// connection and its DTLS transport as lines, and the command "close" closes its side.
constexpr std::string_view kEchoPeer = R"py(
def echo(channel):
    @channel.on("message")
    def on_message(message):
        channel.send(message)

    @channel.on("close")
    def on_close():
        print("channel-close " + channel.label, flush=True)

async def main(role):
    loop = asyncio.get_running_loop()
    pc = RTCPeerConnection()
    pc.on("datachannel", echo)
    if role == "offer":
        echo(pc.createDataChannel("zv-ctrl"))
        echo(pc.createDataChannel("zv-fast", ordered=False, maxRetransmits=0))
        echo(pc.createDataChannel("zv-rpc"))
        await pc.setLocalDescription(await pc.createOffer())
        write_description(pc.localDescription.sdp)
        answer = await read_description(loop)
        await pc.setRemoteDescription(RTCSessionDescription(answer, "answer"))
    else:
        offer = await read_description(loop)
        await pc.setRemoteDescription(RTCSessionDescription(offer, "offer"))
        await pc.setLocalDescription(await pc.createAnswer())
        write_description(pc.localDescription.sdp)

    @pc.on("connectionstatechange")
    def on_state():
        print("state " + pc.connectionState, flush=True)

    dtls = pc.sctp.transport

    @dtls.on("statechange")
    def on_dtls_state():
        print("dtls " + dtls.state, flush=True)

    # Commands until the test closes our input.
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        if line.strip() == "close":
            await pc.close()
    await pc.close()

asyncio.run(main(sys.argv[1]))
)py";

// Our description with our gathered candidates in it: aiortc takes candidates only that way.
std::string with_candidates(const std::string& sdp, const std::vector<IceCandidateInit>& candidates) {
  auto model = *sdp::parse(sdp);
  auto& m = model.media.at(0);
  for (const auto& c : candidates) m.candidates.push_back(c.candidate);
  m.end_of_candidates = true;
  return sdp::write(model);
}

// Offer and answer between us and aiortc, the offer from us when we_offer.
void exchange(bool we_offer, NetnsPeer& ours, testing::AiortcProcess& theirs) {
  if (we_offer) {
    auto offer = *ours.pc->create_offer();
    ASSERT_TRUE(ours.pc->set_local_description(offer));
    auto candidates = ours.gathered_candidates();
    ASSERT_FALSE(candidates.empty()) << "no local candidate gathered in the namespace";
    theirs.send_description(with_candidates(offer.sdp, candidates));
    auto answer = theirs.read_description();
    ASSERT_TRUE(answer) << "aiortc gave no answer";
    auto st = ours.pc->set_remote_description({SdpType::Answer, *answer});
    ASSERT_TRUE(st) << st.error().message;
  } else {
    auto offer = theirs.read_description();
    ASSERT_TRUE(offer) << "aiortc gave no offer";
    auto st = ours.pc->set_remote_description({SdpType::Offer, *offer});
    ASSERT_TRUE(st) << st.error().message;
    auto answer = *ours.pc->create_answer();
    ASSERT_TRUE(ours.pc->set_local_description(answer));
    auto candidates = ours.gathered_candidates();
    ASSERT_FALSE(candidates.empty()) << "no local candidate gathered in the namespace";
    theirs.send_description(with_candidates(answer.sdp, candidates));
  }
}

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char(i * 31 + 7);
  return s;
}

class AiortcInterop : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto failure = namespaces_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    failure = ours_.enter(namespaces_.name(0));
    ASSERT_TRUE(failure.empty()) << failure;
    ours_.make();
    failure = theirs_.start(namespaces_.name(1), kEchoPeer, {GetParam()});
    ASSERT_TRUE(failure.empty()) << failure;
  }

  // Offer and answer in the role of the test, then the three channels open.
  void connect() {
    if (we_offer()) {
      for (auto [label, init] : {std::pair<std::string, DataChannelInit>{"zv-ctrl", {}},
                                 {"zv-fast", {.ordered = false, .max_retransmits = 0, .max_packet_life_time_ms = {},
                                              .protocol = {}}},
                                 {"zv-rpc", {}}}) {
        auto ch = *ours_.pc->create_data_channel(label, init);
        ours_.watch(ch);
        ours_.change([&] { ours_.channels[label] = ch; });
      }
    }
    ASSERT_NO_FATAL_FAILURE(exchange(we_offer(), ours_, theirs_));
    ASSERT_TRUE(ours_.wait([&] { return ours_.opened.size() == 3 && ours_.channels.size() == 3; }))
        << "channels open: " << ours_.opened.size();
  }

  // aiortc's report lines until its DTLS transport or its connection reached a final state (or its output ended).
  std::vector<std::string> their_reports_until_final() {
    std::vector<std::string> lines;
    while (auto line = theirs_.read_line()) {
      lines.push_back(*line);
      if (line->starts_with("dtls closed") || line->ends_with(" failed")) break;
    }
    return lines;
  }

  bool we_offer() const { return std::string(GetParam()) == "answer"; }

  testing::NamespacePair namespaces_{12};
  NetnsPeer ours_;
  testing::AiortcProcess theirs_;
};

// aiortc echoes every message; each channel carries text, and the reliable ones a binary message as large
// as aiortc announces it accepts. Our close reaches aiortc at once: every channel closes (the SCTP ABORT) and so
// does its DTLS transport (the close_notify), long before its consent checks could notice a silent path.
TEST_P(AiortcInterop, ChannelsOpenEchoOrderedUnorderedAndLargeMessagesAndCloseCleanly) {
  ASSERT_NO_FATAL_FAILURE(connect());
  EXPECT_EQ(ours_.pc->connection_state(), PeerConnectionState::Connected);
  ASSERT_TRUE(ours_.pc->selected_candidate_pair());

  std::map<std::string, std::shared_ptr<DataChannel>> channels;
  {
    std::lock_guard lock(ours_.m);
    channels = ours_.channels;
  }
  EXPECT_FALSE(channels.at("zv-fast")->ordered());
  EXPECT_EQ(channels.at("zv-fast")->max_retransmits(), std::optional<std::uint16_t>(0));
  EXPECT_TRUE(channels.at("zv-ctrl")->ordered());

  const std::string large = pattern(65536);  // aiortc's max-message-size
  std::vector<std::uint8_t> large_bytes(large.begin(), large.end());
  for (const auto& [label, ch] : channels) {
    ASSERT_TRUE(ch->send_text("hello " + label));
    if (label != "zv-fast") {
      ASSERT_TRUE(ch->send(large_bytes)) << label;
    }
  }
  ASSERT_TRUE(ours_.wait([&] {
    return ours_.messages["zv-ctrl"].size() == 2 && ours_.messages["zv-rpc"].size() == 2 &&
           ours_.messages["zv-fast"].size() == 1;
  }));
  {
    std::lock_guard lock(ours_.m);
    for (const char* label : {"zv-ctrl", "zv-rpc"}) {
      EXPECT_EQ(ours_.messages[label][0], std::string("hello ") + label);
      EXPECT_EQ(ours_.messages[label][1], large) << label << ": ordered, reliable, whole";
    }
    EXPECT_EQ(ours_.messages["zv-fast"][0], "hello zv-fast");
  }

  ours_.pc->close();
  auto reports = their_reports_until_final();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "dtls closed");
  for (const char* label : {"zv-ctrl", "zv-fast", "zv-rpc"}) {
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::string("channel-close ") + label), reports.end())
        << label;
  }
}

TEST_P(AiortcInterop, TheirCloseIsACleanCloseHere) {
  ASSERT_NO_FATAL_FAILURE(connect());
  theirs_.send_line("close");
  ASSERT_TRUE(ours_.wait([&] {
    auto s = ours_.pc->connection_state();
    return s == PeerConnectionState::Closed || s == PeerConnectionState::Failed;
  }));
  EXPECT_EQ(ours_.pc->connection_state(), PeerConnectionState::Closed) << ours_.pc->failure_reason();
  EXPECT_EQ(ours_.pc->failure_reason(), kClosedByPeer);
  std::lock_guard lock(ours_.m);
  for (const auto& [label, ch] : ours_.channels) EXPECT_EQ(ch->ready_state(), DataChannelState::Closed) << label;
}

INSTANTIATE_TEST_SUITE_P(BothRoles, AiortcInterop, ::testing::Values("answer", "offer"),
                         [](const auto& info) { return std::string("Aiortc") + (info.param[0] == 'a' ? "Answers" : "Offers"); });

// The other side of the media test: it sends aiortc's own audio and video test tracks (its offer has no data
// section, as a media session needs none), decodes what it receives, and on the command "stats" prints the
// packets its receivers counted ("inbound <kind> <packets>", then "stats-end").
constexpr std::string_view kMediaPeer = R"py(
from aiortc.mediastreams import AudioStreamTrack, MediaStreamError, VideoStreamTrack

async def consume(track):
    while True:
        try:
            await track.recv()
        except MediaStreamError:
            return

async def main(role):
    loop = asyncio.get_running_loop()
    pc = RTCPeerConnection()

    @pc.on("track")
    def on_track(track):
        asyncio.ensure_future(consume(track))

    if role == "offer":
        pc.addTrack(AudioStreamTrack())
        pc.addTrack(VideoStreamTrack())
        await pc.setLocalDescription(await pc.createOffer())
        write_description(pc.localDescription.sdp)
        answer = await read_description(loop)
        await pc.setRemoteDescription(RTCSessionDescription(answer, "answer"))
    else:
        offer = await read_description(loop)
        await pc.setRemoteDescription(RTCSessionDescription(offer, "offer"))
        pc.addTrack(AudioStreamTrack())
        pc.addTrack(VideoStreamTrack())
        await pc.setLocalDescription(await pc.createAnswer())
        write_description(pc.localDescription.sdp)

    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        if line.strip() == "stats":
            for s in (await pc.getStats()).values():
                if s.type == "inbound-rtp":
                    print("inbound %s %d" % (s.kind, s.packetsReceived), flush=True)
            print("stats-end", flush=True)
    await pc.close()

asyncio.run(main(sys.argv[1]))
)py";

const CodecCapability kVp8{"video/VP8", 90000, 0, "", {}};
const CodecCapability kOpus{"audio/opus", 48000, 2, "", {}};

// The session's codecs and features, with VP8 beside HEVC so that aiortc takes the video section.
MediaEngine media_engine_with_vp8() {
  MediaEngine media = testing::session_media_engine();
  EXPECT_TRUE(media.register_codec({kVp8, 96}));
  media.register_feedback({"nack", ""}, MediaKind::Video);
  media.register_feedback({"nack", "pli"}, MediaKind::Video);
  return media;
}

class AiortcMedia : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    auto failure = namespaces_.create();
    ASSERT_TRUE(failure.empty()) << failure;
    failure = ours_.enter(namespaces_.name(0));
    ASSERT_TRUE(failure.empty()) << failure;
    ours_.make(NetnsPeer::udp4_settings(), media_engine_with_vp8(), testing::session_interceptors());
    failure = theirs_.start(namespaces_.name(1), kMediaPeer, {GetParam()});
    ASSERT_TRUE(failure.empty()) << failure;
  }

  // What aiortc's receivers counted, by kind.
  std::map<std::string, long> their_inbound_packets() {
    theirs_.send_line("stats");
    std::map<std::string, long> counted;
    while (auto line = theirs_.read_line()) {
      if (*line == "stats-end") break;
      char kind[16] = {};
      long packets = 0;
      if (std::sscanf(line->c_str(), "inbound %15s %ld", kind, &packets) == 2) counted[kind] = packets;
    }
    return counted;
  }

  bool any_rtcp(const std::function<bool(const rtcp::Packet&)>& pred) {
    return std::any_of(ours_.rtcp.begin(), ours_.rtcp.end(), pred);
  }

  testing::NamespacePair namespaces_{13};
  NetnsPeer ours_;
  testing::AiortcProcess theirs_;
};

// Both directions of DTLS-SRTP with either side offering: aiortc's test tracks arrive on our remote tracks, our
// packets reach aiortc's receivers, and what aiortc reports on our streams reaches our senders: receiver reports,
// and NACKs for two video packets we left out.
TEST_P(AiortcMedia, SrtpBothWaysAndTheirReportsAndNacksReachOurSenders) {
  auto video = LocalTrack::create(kVp8, "zv-video", "zvremote-stream");
  auto audio = LocalTrack::create(kOpus, "zv-audio", "zvremote-stream");
  auto video_sender = *ours_.pc->add_track(video);
  auto audio_sender = *ours_.pc->add_track(audio);
  ours_.read_rtcp(video_sender);
  ours_.read_rtcp(audio_sender);
  ASSERT_NO_FATAL_FAILURE(exchange(std::string(GetParam()) == "answer", ours_, theirs_));
  ASSERT_TRUE(ours_.wait([&] {
    return !ours_.rtp[MediaKind::Audio].empty() && !ours_.rtp[MediaKind::Video].empty();
  })) << "audio " << ours_.rtp[MediaKind::Audio].size() << ", video " << ours_.rtp[MediaKind::Video].size();
  EXPECT_EQ(ours_.pc->connection_state(), PeerConnectionState::Connected);

  // Audio at 20 ms, video of 10 packets a frame with 20 and 21 never sent.
  for (std::uint16_t seq = 1; seq <= 60; ++seq) {
    rtp::Packet a;
    a.header.marker = seq == 1;
    a.header.sequence_number = seq;
    a.header.timestamp = 960u * seq;
    a.payload = {0xf8, 0xff, 0xfe};  // an Opus frame of 20 ms of silence, which aiortc's decoder takes
    ASSERT_TRUE(audio->write_rtp(rtp::serialize(a)));
    if (seq == 20 || seq == 21) continue;
    rtp::Packet v;
    v.header.marker = seq % 10 == 0;
    v.header.sequence_number = seq;
    v.header.timestamp = 3000u * ((seq - 1) / 10);
    v.payload.assign(1000, std::uint8_t(seq));
    v.payload[0] = seq % 10 == 1 ? 0x10 : 0x00;  // VP8 descriptor: start of a partition on a frame's first packet
    ASSERT_TRUE(video->write_rtp(rtp::serialize(v)));
  }

  ASSERT_TRUE(ours_.wait([&] {
    return any_rtcp([&](const rtcp::Packet& p) {
      const auto* nack = std::get_if<rtcp::Nack>(&p);
      return nack && nack->media_ssrc == video_sender->ssrc() &&
             std::find(nack->lost.begin(), nack->lost.end(), 20) != nack->lost.end();
    });
  })) << "no NACK for the video packets left out";
  ASSERT_TRUE(ours_.wait([&] {
    return any_rtcp([&](const rtcp::Packet& p) {
      const auto* rr = std::get_if<rtcp::ReceiverReport>(&p);
      const auto* sr = std::get_if<rtcp::SenderReport>(&p);
      const auto& blocks = rr ? rr->reports : sr ? sr->reports : std::vector<rtcp::ReportBlock>{};
      return std::any_of(blocks.begin(), blocks.end(),
                         [&](const rtcp::ReportBlock& b) { return b.ssrc == audio_sender->ssrc(); });
    });
  })) << "no report on our audio";

  // The peer counts what it received on its own schedule, after its NACK and its report may have gone out: ask
  // until it counted everything, within a bound only for a hung test.
  std::map<std::string, long> counted;
  for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    counted = their_inbound_packets();
    if (counted["audio"] >= 60 && counted["video"] >= 58) break;
  }
  EXPECT_GE(counted["audio"], 60);
  EXPECT_GE(counted["video"], 58);
  auto ours = ours_.pc->rtp_counters();
  EXPECT_EQ(ours.dropped_authentication, 0u);
  EXPECT_EQ(ours.dropped_malformed, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothRoles, AiortcMedia, ::testing::Values("answer", "offer"),
                         [](const auto& info) { return std::string("Aiortc") + (info.param[0] == 'a' ? "Answers" : "Offers"); });

}  // namespace
}  // namespace zv::rtc
