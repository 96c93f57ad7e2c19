#pragma once
// The media attributes of an m-section (RFC 8866, RFC 4585, RFC 8285, RFC 8830, RFC 5576): codecs from rtpmap,
// fmtp and rtcp-fb, header extensions from extmap, the track from msid, the sources from ssrc. Read from what the
// section's attributes hold and written back into them; what cannot be read is left out.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/rtc/media_engine.hpp"
#include "core/rtc/sdp.hpp"

namespace zv::rtc::sdp {

// The section carries RTP under a profile we answer (over DTLS-SRTP whatever the profile says).
bool is_rtp(const MediaSection& m);
std::optional<MediaKind> media_kind(const MediaSection& m);

// In the order the m= line lists the formats; a format without an rtpmap is left out.
std::vector<CodecParameters> codecs_of(const MediaSection& m);
std::vector<HeaderExtension> extensions_of(const MediaSection& m);
// The sources the section announces, in order, each once.
std::vector<std::uint32_t> ssrcs_of(const MediaSection& m);

struct Msid {
  std::string stream_id;
  std::string track_id;
};
std::optional<Msid> msid_of(const MediaSection& m);

// Appends the formats and their rtpmap, rtcp-fb and fmtp attributes.
void add_codecs(MediaSection& m, const std::vector<CodecParameters>& codecs);
void add_extensions(MediaSection& m, const std::vector<HeaderExtension>& extensions);
// The msid attribute and the source's cname and msid attributes.
void add_source(MediaSection& m, const Msid& msid, std::uint32_t ssrc, const std::string& cname);

}  // namespace zv::rtc::sdp
