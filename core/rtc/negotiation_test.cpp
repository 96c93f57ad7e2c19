#include "core/rtc/negotiation.hpp"

#include <gtest/gtest.h>

#include "core/rtc/media_sdp.hpp"
#include "core/rtc/test_support.hpp"

namespace zv::rtc {
namespace {

LocalIdentity identity(std::string ufrag) {
  return {ufrag, ufrag + "0123456789abcdefghijkl", {"sha-256", "AB:CD:EF"}, 42, "cname-" + ufrag};
}

LocalMedia video_track() {
  return {MediaKind::Video, {"video/HEVC", 90000, 0, "", {}}, "zv-video", "zvremote-stream", 1111};
}
LocalMedia audio_track() {
  return {MediaKind::Audio, {"audio/opus", 48000, 2, "", {}}, "zv-audio", "zvremote-stream", 2222};
}

bool has_line(const std::string& sdp, const std::string& line) { return sdp.find(line + "\r\n") != std::string::npos; }

// The section of the text that begins with the m= line `m`, up to the next one.
std::string section(const std::string& sdp, const std::string& m) {
  auto at = sdp.find(m);
  if (at == std::string::npos) return {};
  auto end = sdp.find("\r\nm=", at + 1);
  return sdp.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
}

TEST(Negotiation, HostOfferAndTracklessAnswerSettleTheSessionsMedia) {
  Negotiation host(identity("host"), testing::session_media_engine());
  Negotiation client(identity("clnt"), testing::session_media_engine());
  ASSERT_TRUE(host.add_track(video_track()));
  ASSERT_TRUE(host.add_track(audio_track()));
  EXPECT_FALSE(host.add_track({MediaKind::Video, {"video/VP8", 90000, 0, "", {}}, "x", "s", 3333}))
      << "a codec the engine does not have";

  auto offer = host.create_offer();
  ASSERT_TRUE(offer);
  EXPECT_FALSE(host.add_track(audio_track())) << "no track after the first description";
  const std::string& o = offer->sdp;
  EXPECT_TRUE(has_line(o, "a=group:BUNDLE 0 1 2"));
  std::string video = section(o, "m=video");
  for (const char* line :
       {"m=video 9 UDP/TLS/RTP/SAVPF 126", "a=mid:0", "a=sendrecv", "a=rtcp-mux",
        "a=extmap:1 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
        "a=rtpmap:126 HEVC/90000", "a=rtcp-fb:126 goog-remb", "a=rtcp-fb:126 ccm fir", "a=rtcp-fb:126 nack",
        "a=rtcp-fb:126 nack pli", "a=rtcp-fb:126 transport-cc", "a=msid:zvremote-stream zv-video",
        "a=ssrc:1111 cname:cname-host", "a=setup:actpass"}) {
    EXPECT_TRUE(has_line(video, line)) << line << "\n" << video;
  }
  std::string audio = section(o, "m=audio");
  for (const char* line : {"m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:1", "a=sendrecv", "a=rtpmap:111 opus/48000/2",
                           "a=fmtp:111 minptime=10;useinbandfec=1", "a=rtcp-fb:111 transport-cc",
                           "a=msid:zvremote-stream zv-audio"}) {
    EXPECT_TRUE(has_line(audio, line)) << line << "\n" << audio;
  }
  EXPECT_FALSE(has_line(audio, "a=rtcp-fb:111 nack")) << "no NACK on audio";
  EXPECT_TRUE(has_line(section(o, "m=application"), "a=mid:2"));

  ASSERT_TRUE(host.set_local(*offer));
  ASSERT_TRUE(client.set_remote(*offer));
  auto answer = client.create_answer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(has_line(answer->sdp, "a=group:BUNDLE 0 1 2"));
  EXPECT_TRUE(has_line(section(answer->sdp, "m=video"), "a=recvonly"));
  EXPECT_TRUE(has_line(section(answer->sdp, "m=audio"), "a=recvonly"));
  EXPECT_TRUE(has_line(section(answer->sdp, "m=video"), "a=rtcp-fb:126 nack pli"));
  auto answered = client.set_local(*answer);
  ASSERT_TRUE(answered && answered->negotiated);
  auto offered = host.set_remote(*answer);
  ASSERT_TRUE(offered && offered->negotiated);

  const auto& sent = offered->negotiated->media;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].local_track, std::optional<std::size_t>(0));
  EXPECT_EQ(sent[0].send_codec->payload_type, 126);
  EXPECT_TRUE(sent[0].send_codec->capability.has_feedback("nack", "pli"));
  EXPECT_FALSE(sent[0].receive) << "the answer sends nothing";
  EXPECT_EQ(sent[1].local_track, std::optional<std::size_t>(1));
  EXPECT_EQ(sent[1].send_codec->payload_type, 111);

  const auto& received = answered->negotiated->media;
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[0].receive);
  EXPECT_FALSE(received[0].local_track);
  EXPECT_EQ(received[0].kind, MediaKind::Video);
  EXPECT_EQ(received[0].remote_ssrcs, (std::vector<std::uint32_t>{1111}));
  EXPECT_EQ(received[0].remote_track_id, "zv-video");
  EXPECT_EQ(received[0].remote_stream_id, "zvremote-stream");
  EXPECT_EQ(received[1].receive_codecs.at(0).payload_type, 111);
}

// An offer as a foreign stack writes it: other codecs and payload types, RTX, a section refused with port 0.
constexpr std::string_view kForeignOffer =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1 3\r\na=msid-semantic:WMS *\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 96 0 8\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=msid:peer-stream peer-audio\r\na=rtcp:9 IN IP4 0.0.0.0\r\na=rtcp-mux\r\na=ssrc:777 cname:peer\r\n"
    "a=rtpmap:96 opus/48000/2\r\na=rtcp-fb:96 transport-cc\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=ice-ufrag:peer\r\na=ice-pwd:peerpasswordpeerpassword\r\na=fingerprint:sha-256 AB:CD:EF\r\na=setup:actpass\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 97 98 99\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:1\r\na=rtcp-mux\r\n"
    "a=rtpmap:97 VP8/90000\r\na=rtcp-fb:97 nack\r\na=rtpmap:98 rtx/90000\r\na=fmtp:98 apt=97\r\n"
    "a=rtpmap:99 H264/90000\r\na=ssrc-group:FID 888 889\r\na=ssrc:888 cname:peer\r\na=ssrc:889 cname:peer\r\n"
    "a=ice-ufrag:peer\r\na=ice-pwd:peerpasswordpeerpassword\r\na=fingerprint:sha-256 AB:CD:EF\r\na=setup:actpass\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 126\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=rtpmap:126 HEVC/90000\r\n"
    "m=application 9 DTLS/SCTP 5000\r\nc=IN IP4 0.0.0.0\r\na=mid:3\r\na=sctpmap:5000 webrtc-datachannel 65535\r\n"
    "a=max-message-size:65536\r\na=ice-ufrag:peer\r\na=ice-pwd:peerpasswordpeerpassword\r\n"
    "a=fingerprint:sha-256 AB:CD:EF\r\na=setup:actpass\r\n";

TEST(Negotiation, ForeignOfferGetsTheCodecsInCommonAndItsRefusalsKept) {
  struct Case {
    const char* name;
    bool with_audio_track;
    const char* audio_direction;
  } cases[] = {{"no track", false, "a=recvonly"}, {"an audio track", true, "a=sendrecv"}};
  for (const auto& c : cases) {
    Negotiation ours(identity("ours"), testing::session_media_engine());
    if (c.with_audio_track) {
      ASSERT_TRUE(ours.add_track(audio_track()));
    }
    ASSERT_TRUE(ours.set_remote({SdpType::Offer, std::string(kForeignOffer)})) << c.name;
    auto answer = ours.create_answer();
    ASSERT_TRUE(answer) << c.name;
    const std::string& a = answer->sdp;
    std::string audio = section(a, "m=audio");
    EXPECT_TRUE(has_line(audio, "m=audio 9 UDP/TLS/RTP/SAVPF 96")) << c.name << ": the offer's payload type\n" << a;
    EXPECT_TRUE(has_line(audio, "a=rtpmap:96 opus/48000/2")) << c.name;
    EXPECT_TRUE(has_line(audio, "a=rtcp-fb:96 transport-cc")) << c.name;
    EXPECT_TRUE(has_line(audio, "a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"))
        << c.name << ": the offer's id";
    EXPECT_FALSE(has_line(audio, "a=extmap:1 urn:ietf:params:rtp-hdrext:sdes:mid")) << c.name;
    EXPECT_TRUE(has_line(audio, c.audio_direction)) << c.name;
    EXPECT_EQ(has_line(audio, "a=ssrc:2222 cname:cname-ours"), c.with_audio_track) << c.name;
    EXPECT_TRUE(has_line(a, "m=video 0 UDP/TLS/RTP/SAVPF 97 98 99")) << c.name << ": no codec in common";
    EXPECT_TRUE(has_line(a, "m=video 0 UDP/TLS/RTP/SAVPF 126")) << c.name << ": refused in the offer";
    EXPECT_TRUE(has_line(a, "a=group:BUNDLE 0 3")) << c.name;
    EXPECT_TRUE(has_line(section(a, "m=application"), "a=setup:active")) << c.name;

    auto applied = ours.set_local(*answer);
    ASSERT_TRUE(applied && applied->negotiated) << c.name;
    const auto& media = applied->negotiated->media;
    ASSERT_EQ(media.size(), 1u) << c.name << ": only the audio section";
    EXPECT_EQ(media[0].mid, "0");
    EXPECT_TRUE(media[0].receive);
    EXPECT_EQ(media[0].receive_codecs.at(0).payload_type, 96);
    EXPECT_EQ(media[0].remote_ssrcs, (std::vector<std::uint32_t>{777}));
    EXPECT_EQ(media[0].remote_track_id, "peer-audio");
    EXPECT_EQ(media[0].send_codec.has_value(), c.with_audio_track) << c.name;
    if (c.with_audio_track) {
      EXPECT_EQ(media[0].send_codec->payload_type, 96) << c.name;
    }
    EXPECT_EQ(applied->negotiated->remote_max_message_size, 65536u);
    EXPECT_TRUE(applied->negotiated->data_channels) << c.name;
  }
}

// A media session needs no data channel: an offer without a data section is answered with its media alone, over
// the transport of its first bundled section that is not refused.
TEST(Negotiation, MediaOnlyOfferIsAnsweredWithoutDataChannels) {
  std::string offer(kForeignOffer);
  offer.erase(offer.find("m=application"));
  offer.replace(offer.find("a=group:BUNDLE 0 1 3"), 20, "a=group:BUNDLE 2 0 1");
  Negotiation ours(identity("ours"), testing::session_media_engine());
  ASSERT_TRUE(ours.add_track(audio_track()));
  auto st = ours.set_remote({SdpType::Offer, offer});
  ASSERT_TRUE(st) << st.error().message;
  auto answer = ours.create_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sdp.find("m=application"), std::string::npos) << answer->sdp;
  EXPECT_TRUE(has_line(answer->sdp, "a=group:BUNDLE 0"));
  EXPECT_TRUE(has_line(section(answer->sdp, "m=audio"), "a=setup:active"));
  auto applied = ours.set_local(*answer);
  ASSERT_TRUE(applied && applied->negotiated);
  const Negotiated& n = *applied->negotiated;
  EXPECT_FALSE(n.data_channels);
  EXPECT_EQ(n.remote_ufrag, "peer");
  EXPECT_EQ(n.remote_fingerprint.value, "AB:CD:EF");
  EXPECT_TRUE(n.dtls_client);
  ASSERT_EQ(n.media.size(), 1u);
  EXPECT_EQ(n.media[0].send_codec->payload_type, 96);

  // With every section refused there is nothing to answer.
  std::string refused = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                        "m=video 0 UDP/TLS/RTP/SAVPF 126\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n";
  Negotiation other(identity("othr"), testing::session_media_engine());
  auto refused_st = other.set_remote({SdpType::Offer, refused});
  ASSERT_FALSE(refused_st);
  EXPECT_NE(refused_st.error().message.find("rejected"), std::string::npos) << refused_st.error().message;
}

// An offer of which we could answer no section is refused at once, with the reason, and leaves the connection
// free for another offer; a section of a profile we do not know is answered with port 0 when another section
// carries the connection.
TEST(Negotiation, AnOfferWithNothingWeCanAnswerIsRefusedAndAnUnknownProfileIsRejected) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n";
  const std::string transport =
      "a=ice-ufrag:peer\r\na=ice-pwd:peerpasswordpeerpassword\r\na=fingerprint:sha-256 AB:CD:EF\r\n"
      "a=setup:actpass\r\n";
  const auto audio = [&](const std::string& profile, const std::string& extra) {
    return "m=audio 9 " + profile + " 96\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendrecv\r\n" + extra +
           "a=rtpmap:96 opus/48000/2\r\n" + transport;
  };
  const std::string data =
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sctp-port:5000\r\n" +
      transport;
  struct Case {
    const char* name;
    std::string offer;
  } refused[] = {
      {"an unknown profile", head + audio("UDP/TLS/RTP/SAVPFX", "a=rtcp-mux\r\n")},
      {"a profile that only looks like RTP", head + audio("RTP/AVP/TCP", "a=rtcp-mux\r\n")},
      {"no RTCP multiplexing", head + audio("UDP/TLS/RTP/SAVPF", "")},
      {"no codec of ours",
       head + "m=video 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:0\r\na=rtcp-mux\r\na=rtpmap:97 VP8/90000\r\n" + transport},
  };
  for (const auto& c : refused) {
    Negotiation ours(identity("ours"), testing::session_media_engine());
    ASSERT_TRUE(ours.add_track(audio_track()));
    auto st = ours.set_remote({SdpType::Offer, c.offer});
    ASSERT_FALSE(st) << c.name;
    EXPECT_NE(st.error().message.find("no section we can answer"), std::string::npos) << c.name;
    EXPECT_EQ(ours.state(), SignalingState::Stable) << c.name;
    ASSERT_TRUE(ours.set_remote({SdpType::Offer, head + audio("RTP/SAVPF", "a=rtcp-mux\r\n")}))
        << c.name << ": a legacy profile name is answered";
  }

  Negotiation ours(identity("ours"), testing::session_media_engine());
  ASSERT_TRUE(ours.set_remote({SdpType::Offer, head + audio("UDP/TLS/RTP/SAVPFX", "a=rtcp-mux\r\n") + data}));
  auto answer = ours.create_answer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(has_line(answer->sdp, "m=audio 0 UDP/TLS/RTP/SAVPFX 96")) << answer->sdp;
  EXPECT_TRUE(has_line(answer->sdp, "a=group:BUNDLE 1")) << answer->sdp;
  auto applied = ours.set_local(*answer);
  ASSERT_TRUE(applied && applied->negotiated);
  EXPECT_TRUE(applied->negotiated->data_channels);
  EXPECT_TRUE(applied->negotiated->media.empty());
}

TEST(Negotiation, FeedbackIsWhatBothSidesHave) {
  // The peer's video section offers HEVC at its own payload type, with NACK and nothing else.
  std::string offer(kForeignOffer);
  auto from = offer.find("m=video 9");
  auto to = offer.find("a=ssrc-group:FID");
  offer.replace(from, to - from,
                "m=video 9 UDP/TLS/RTP/SAVPF 100\r\nc=IN IP4 0.0.0.0\r\na=sendrecv\r\na=mid:1\r\na=rtcp-mux\r\n"
                "a=rtpmap:100 HEVC/90000\r\na=rtcp-fb:100 nack\r\n");
  Negotiation ours(identity("ours"), testing::session_media_engine());
  ASSERT_TRUE(ours.set_remote({SdpType::Offer, offer}));
  auto answer = ours.create_answer();
  ASSERT_TRUE(answer);
  std::string video = section(answer->sdp, "m=video 9");
  EXPECT_TRUE(has_line(video, "m=video 9 UDP/TLS/RTP/SAVPF 100")) << answer->sdp;
  EXPECT_TRUE(has_line(video, "a=rtcp-fb:100 nack"));
  EXPECT_FALSE(has_line(video, "a=rtcp-fb:100 nack pli")) << "the peer did not offer it";
  EXPECT_FALSE(has_line(video, "a=rtcp-fb:100 goog-remb"));
}

}  // namespace
}  // namespace zv::rtc
