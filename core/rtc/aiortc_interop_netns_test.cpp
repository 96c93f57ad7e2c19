// Our peer connection against aiortc (Debian's python3-aiortc) in both roles, each in a network namespace
// the test creates: ICE, DTLS, SCTP and DCEP interoperate, on ordered and unordered channels and with
// messages as large as the peer accepts.
#include <gtest/gtest.h>

#include "core/rtc/aiortc_process.hpp"
#include "core/rtc/netns_test_support.hpp"
#include "core/rtc/sdp.hpp"

namespace zv::rtc {
namespace {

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
    const bool we_offer = std::string(GetParam()) == "answer";
    if (we_offer) {
      for (auto [label, init] : {std::pair<std::string, DataChannelInit>{"zv-ctrl", {}},
                                 {"zv-fast", {.ordered = false, .max_retransmits = 0, .max_packet_life_time_ms = {},
                                              .protocol = {}}},
                                 {"zv-rpc", {}}}) {
        auto ch = *ours_.pc->create_data_channel(label, init);
        ours_.watch(ch);
        ours_.change([&] { ours_.channels[label] = ch; });
      }
      auto offer = *ours_.pc->create_offer();
      ASSERT_TRUE(ours_.pc->set_local_description(offer));
      auto candidates = ours_.gathered_candidates();
      ASSERT_FALSE(candidates.empty()) << "no local candidate gathered in the namespace";
      theirs_.send_description(with_candidates(offer.sdp, candidates));
      auto answer = theirs_.read_description();
      ASSERT_TRUE(answer) << "aiortc gave no answer";
      auto st = ours_.pc->set_remote_description({SdpType::Answer, *answer});
      ASSERT_TRUE(st) << st.error().message;
    } else {
      auto offer = theirs_.read_description();
      ASSERT_TRUE(offer) << "aiortc gave no offer";
      auto st = ours_.pc->set_remote_description({SdpType::Offer, *offer});
      ASSERT_TRUE(st) << st.error().message;
      auto answer = *ours_.pc->create_answer();
      ASSERT_TRUE(ours_.pc->set_local_description(answer));
      auto candidates = ours_.gathered_candidates();
      ASSERT_FALSE(candidates.empty()) << "no local candidate gathered in the namespace";
      theirs_.send_description(with_candidates(answer.sdp, candidates));
    }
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

}  // namespace
}  // namespace zv::rtc
