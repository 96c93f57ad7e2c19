#include "core/rtc/sdp.hpp"

#include <gtest/gtest.h>

namespace zv::rtc::sdp {
namespace {

SessionDescription data_offer() {
  SessionDescription d;
  d.session_id = 4611686018427387904ULL;
  d.bundle_groups = {{"0"}};
  d.msid_semantic_wms = true;
  MediaSection m;
  m.kind = "application";
  m.protocol = "UDP/DTLS/SCTP";
  m.formats = {"webrtc-datachannel"};
  m.mid = "0";
  m.transport.ice_ufrag = "abcd";
  m.transport.ice_pwd = "0123456789abcdefghijkl";
  m.transport.ice_options = {"trickle"};
  m.transport.fingerprint = Fingerprint{"sha-256", "AB:CD:EF"};
  m.transport.setup = SetupRole::ActPass;
  m.sctp_port = 5000;
  m.max_message_size = 262144;
  d.media.push_back(m);
  return d;
}

TEST(Sdp, WriterOutputIsExactAndParsesBack) {
  SessionDescription d = data_offer();
  std::string text = write(d);
  EXPECT_EQ(text,
            "v=0\r\n"
            "o=- 4611686018427387904 2 IN IP4 127.0.0.1\r\n"
            "s=-\r\n"
            "t=0 0\r\n"
            "a=group:BUNDLE 0\r\n"
            "a=msid-semantic: WMS\r\n"
            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
            "c=IN IP4 0.0.0.0\r\n"
            "a=ice-ufrag:abcd\r\n"
            "a=ice-pwd:0123456789abcdefghijkl\r\n"
            "a=ice-options:trickle\r\n"
            "a=fingerprint:sha-256 AB:CD:EF\r\n"
            "a=setup:actpass\r\n"
            "a=mid:0\r\n"
            "a=sctp-port:5000\r\n"
            "a=max-message-size:262144\r\n");
  auto back = parse(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, d);
  EXPECT_EQ(write(*back), text);
}

TEST(Sdp, ForeignOfferWithMediaAndSessionLevelAttributes) {
  // LF line ends, session-level fingerprint and setup, audio and video before the data section,
  // candidates, lines and attributes we do not model.
  const char* text =
      "v=0\n"
      "o=mozilla...THIS_IS_SDPARTA 123 0 IN IP4 0.0.0.0\n"
      "s=-\n"
      "t=0 0\n"
      "a=fingerprint:SHA-256 ab:cd:ef:01\n"
      "a=setup:actpass\n"
      "a=group:BUNDLE 0 1 2\n"
      "a=ice-options:trickle\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
      "c=IN IP4 0.0.0.0\n"
      "a=rtpmap:111 opus/48000/2\n"
      "a=sendrecv\n"
      "a=mid:0\n"
      "a=rtcp-mux\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 126\n"
      "a=mid:1\n"
      "a=recvonly\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
      "b=AS:30\n"
      "a=ice-ufrag:x1y2\n"
      "a=ice-pwd:aaaaaaaaaaaaaaaaaaaaaaaa\n"
      "a=mid:2\n"
      "a=sctp-port:5000\n"
      "a=candidate:1 1 udp 2130706431 10.0.0.1 40000 typ host\n"
      "a=end-of-candidates\n";
  auto d = parse(text);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->session_id, 123u);
  ASSERT_EQ(d->media.size(), 3u);
  EXPECT_EQ(d->bundle_groups, (std::vector<std::vector<std::string>>{{"0", "1", "2"}}));
  EXPECT_TRUE(d->media[0].rtcp_mux);
  EXPECT_EQ(d->media[0].direction, Direction::SendRecv);
  EXPECT_EQ(d->media[1].direction, Direction::RecvOnly);
  EXPECT_EQ(d->media[0].attributes, (std::vector<Attribute>{{"rtpmap", "111 opus/48000/2"}}));
  const MediaSection* data = d->data_section();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->mid, "2");
  EXPECT_EQ(d->fingerprint_of(*data), (Fingerprint{"sha-256", "AB:CD:EF:01"}));
  EXPECT_EQ(d->setup_of(*data), SetupRole::ActPass);
  EXPECT_EQ(d->ice_ufrag_of(*data), "x1y2");
  EXPECT_EQ(data->sctp_port, 5000);
  EXPECT_EQ(data->max_message_size, std::nullopt);
  EXPECT_EQ(data->candidates, (std::vector<std::string>{"candidate:1 1 udp 2130706431 10.0.0.1 40000 typ host"}));
  EXPECT_TRUE(data->end_of_candidates);
}

TEST(Sdp, LegacySctpmapAndRejectedSections) {
  auto d = parse(
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
      "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:a\r\n"
      "m=application 9 DTLS/SCTP 5000\r\na=sctpmap:5001 webrtc-datachannel 1024\r\na=mid:b\r\n");
  ASSERT_TRUE(d) << d.error().message;
  ASSERT_NE(d->data_section(), nullptr);
  EXPECT_EQ(d->data_section()->mid, "b") << "a section with port 0 is rejected";
  EXPECT_EQ(d->data_section()->sctp_port, 5001);
}

TEST(Sdp, MalformedInputIsRefused) {
  std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  std::string m = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  std::string many;
  for (std::size_t i = 0; i <= kMaxMediaSections; ++i) many += m;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no version", "o=- 1 1 IN IP4 0.0.0.0\r\n"},
      {"version 1", "v=1\r\n"},
      {"line without =", head + "garbage\r\n"},
      {"origin not numeric", "v=0\r\no=- x 1 IN IP4 0.0.0.0\r\n"},
      {"short origin", "v=0\r\no=- 1\r\n"},
      {"short m line", head + "m=application 9\r\n"},
      {"port out of range", head + "m=application 70000 UDP/DTLS/SCTP x\r\n"},
      {"sctp-port not numeric", head + m + "a=sctp-port:50x0\r\n"},
      {"max-message-size negative", head + m + "a=max-message-size:-1\r\n"},
      {"fingerprint without value", head + m + "a=fingerprint:sha-256\r\n"},
      {"fingerprint not hex", head + m + "a=fingerprint:sha-256 AB:CG\r\n"},
      {"fingerprint bad separators", head + m + "a=fingerprint:sha-256 ABC:D\r\n"},
      {"unknown setup", head + m + "a=setup:sideways\r\n"},
      {"too many sections", head + many},
      {"too large", head + std::string(kMaxDescriptionBytes, 'x')},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse(c.text)) << c.name;
}

TEST(Sdp, FingerprintParsing) {
  EXPECT_EQ(parse_fingerprint("sha-256 ab:0f"), (Fingerprint{"sha-256", "AB:0F"}));
  EXPECT_EQ(parse_fingerprint("  SHA-1   00:11  extra"), (Fingerprint{"sha-1", "00:11"}));
  EXPECT_FALSE(parse_fingerprint("sha-256 " + std::string(65 * 3 - 1, 'A')));
  EXPECT_FALSE(parse_fingerprint("sha-256 A"));
}

}  // namespace
}  // namespace zv::rtc::sdp
