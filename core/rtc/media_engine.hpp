#pragma once
// What the media sections of a peer connection offer and accept: the codecs by kind with their RTCP feedback, the
// RTP header extensions, and the RTP/RTCP features ("interceptors") the connection runs on its streams.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/error.hpp"

namespace zv::rtc {

enum class MediaKind { Audio, Video };

// "audio" or "video", as the m= line names the kind.
std::string_view to_string(MediaKind kind);

struct RtcpFeedback {
  std::string type;       // "nack", "ccm", "goog-remb", "transport-cc", ...
  std::string parameter;  // "pli", "fir", or empty

  friend bool operator==(const RtcpFeedback&, const RtcpFeedback&) = default;
};

struct CodecCapability {
  std::string mime_type;  // "video/HEVC", "audio/opus"
  std::uint32_t clock_rate = 0;
  std::uint16_t channels = 0;  // 0 for video
  std::string fmtp;            // the format parameter line, empty for none
  std::vector<RtcpFeedback> feedback;

  // The kind its MIME type names; none for a type that is neither audio nor video.
  std::optional<MediaKind> kind() const;
  // Same MIME type (ASCII case-insensitive), clock rate and channels; format parameters and feedback aside.
  bool same_codec(const CodecCapability& other) const;
  bool has_feedback(std::string_view type, std::string_view parameter = {}) const;

  friend bool operator==(const CodecCapability&, const CodecCapability&) = default;
};

struct CodecParameters {
  CodecCapability capability;
  std::uint8_t payload_type = 0;

  friend bool operator==(const CodecParameters&, const CodecParameters&) = default;
};

// The transport-wide sequence number extension (transport-wide congestion control).
inline constexpr std::string_view kTransportCcExtensionUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

struct HeaderExtension {
  std::string uri;
  std::uint8_t id = 0;  // 1..14, one-byte headers
  std::vector<MediaKind> kinds;

  friend bool operator==(const HeaderExtension&, const HeaderExtension&) = default;
};

class MediaEngine {
 public:
  // The stack's default codecs: HEVC video at payload type 126 (goog-remb, ccm fir, nack, nack pli) and Opus
  // audio at 111 (48000 Hz, 2 channels, "minptime=10;useinbandfec=1").
  Status register_default_codecs();
  // Fails on a payload type already taken, out of the dynamic range 96..127, or a codec of neither kind.
  Status register_codec(CodecParameters codec);
  // Adds the feedback to every codec of the kind that lacks it.
  void register_feedback(RtcpFeedback feedback, MediaKind kind);
  // Gives the URI the next free id for the kind (the same id for every kind); fails when all 14 are taken.
  Status register_header_extension(std::string uri, MediaKind kind);

  // The codecs of the kind, in registration order (order of preference).
  std::vector<CodecParameters> codecs(MediaKind kind) const;
  const std::vector<HeaderExtension>& header_extensions() const { return extensions_; }

 private:
  std::vector<CodecParameters> codecs_;
  std::vector<HeaderExtension> extensions_;
};

// The RTP/RTCP features a connection runs on its streams, registered in the order the caller chooses.
class InterceptorRegistry {
 public:
  // Keeps what the video senders sent, and resends the very packets a NACK names.
  void add_nack_responder() { nack_responder_ = true; }
  // Asks for packets missing from the video received, every interval.
  void add_nack_generator(std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
    nack_interval_ = interval;
  }
  // Sender and receiver reports (RFC 3550).
  void add_reports() { reports_ = true; }
  // Transport-wide congestion-control feedback as a receiver: registers the transport-wide sequence number
  // extension and the "transport-cc" feedback for video and audio on the media engine, so that descriptions
  // declare them, and sends feedback on the packets received with that extension every interval.
  Status add_transport_cc_receiver(MediaEngine& media,
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(100));

  bool nack_responder() const { return nack_responder_; }
  std::optional<std::chrono::milliseconds> nack_generator_interval() const { return nack_interval_; }
  bool reports() const { return reports_; }
  std::optional<std::chrono::milliseconds> transport_cc_interval() const { return transport_cc_interval_; }

 private:
  bool nack_responder_ = false;
  std::optional<std::chrono::milliseconds> nack_interval_;
  bool reports_ = false;
  std::optional<std::chrono::milliseconds> transport_cc_interval_;
};

}  // namespace zv::rtc
