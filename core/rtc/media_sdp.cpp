#include "core/rtc/media_sdp.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <string_view>

namespace zv::rtc::sdp {
namespace {

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

template <class T>
std::optional<T> number(std::string_view s) {
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// "<payload type> <rest>" of an rtpmap, fmtp or rtcp-fb value; the payload type "*" stands for every format.
std::optional<std::pair<std::string_view, std::string_view>> split_format(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view v(*value);
  auto space = v.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto rest = v.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return std::pair{v.substr(0, space), rest};
}

}  // namespace

bool is_rtp(const MediaSection& m) {
  // The RTP profiles an answerer accepts whatever the offer spells (DTLS-SRTP is always used, so AVP or SAVP and
  // the transport prefix change nothing); any other profile is not ours to answer.
  static constexpr std::string_view kProfiles[] = {"UDP/TLS/RTP/SAVPF", "UDP/TLS/RTP/SAVP", "TCP/DTLS/RTP/SAVPF",
                                                   "TCP/DTLS/RTP/SAVP",  "RTP/SAVPF",        "RTP/SAVP",
                                                   "RTP/AVPF",           "RTP/AVP"};
  return std::find(std::begin(kProfiles), std::end(kProfiles), m.protocol) != std::end(kProfiles);
}

std::optional<MediaKind> media_kind(const MediaSection& m) {
  if (m.kind == "audio") return MediaKind::Audio;
  if (m.kind == "video") return MediaKind::Video;
  return std::nullopt;
}

std::vector<CodecParameters> codecs_of(const MediaSection& m) {
  auto kind = media_kind(m);
  if (!kind) return {};
  std::map<std::uint8_t, CodecParameters> by_type;
  std::vector<RtcpFeedback> for_all;
  std::map<std::uint8_t, std::vector<RtcpFeedback>> feedback;
  std::map<std::uint8_t, std::string> fmtp;
  for (const auto& a : m.attributes) {
    auto parts = split_format(a.value);
    if (!parts) continue;
    auto [format, rest] = *parts;
    auto pt = number<std::uint8_t>(format);
    if (pt && *pt > 127) continue;
    if (a.name == "rtpmap" && pt) {
      // "<encoding>/<clock rate>[/<channels>]"
      auto first = rest.find('/');
      if (first == std::string_view::npos) continue;
      auto second = rest.find('/', first + 1);
      auto clock = number<std::uint32_t>(rest.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
      std::optional<std::uint16_t> channels = std::uint16_t(*kind == MediaKind::Audio ? 1 : 0);
      if (second != std::string_view::npos) channels = number<std::uint16_t>(rest.substr(second + 1));
      if (!clock || !channels) continue;
      CodecParameters c;
      c.payload_type = *pt;
      c.capability.mime_type = std::string(to_string(*kind)) + "/" + std::string(rest.substr(0, first));
      c.capability.clock_rate = *clock;
      c.capability.channels = *channels;
      by_type[*pt] = std::move(c);
    } else if (a.name == "fmtp" && pt) {
      fmtp[*pt] = std::string(rest);
    } else if (a.name == "rtcp-fb") {
      auto w = words(rest);
      if (w.empty()) continue;
      RtcpFeedback fb{std::string(w[0]), w.size() > 1 ? std::string(w[1]) : std::string()};
      if (format == "*") {
        for_all.push_back(std::move(fb));
      } else if (pt) {
        feedback[*pt].push_back(std::move(fb));
      }
    }
  }
  std::vector<CodecParameters> out;
  for (const auto& f : m.formats) {
    auto pt = number<std::uint8_t>(f);
    if (!pt) continue;
    auto it = by_type.find(*pt);
    if (it == by_type.end()) continue;
    CodecParameters c = it->second;
    if (auto fp = fmtp.find(*pt); fp != fmtp.end()) c.capability.fmtp = fp->second;
    for (const auto& fb : feedback[*pt]) {
      if (!c.capability.has_feedback(fb.type, fb.parameter)) c.capability.feedback.push_back(fb);
    }
    for (const auto& fb : for_all) {
      if (!c.capability.has_feedback(fb.type, fb.parameter)) c.capability.feedback.push_back(fb);
    }
    if (std::none_of(out.begin(), out.end(), [&](const CodecParameters& o) { return o.payload_type == *pt; })) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<HeaderExtension> extensions_of(const MediaSection& m) {
  auto kind = media_kind(m);
  std::vector<HeaderExtension> out;
  for (const auto& a : m.attributes) {
    if (a.name != "extmap" || !a.value || !kind) continue;
    auto w = words(*a.value);
    if (w.size() < 2) continue;
    // "<id>[/<direction>] <uri> [<attributes>]"
    auto id = number<std::uint8_t>(w[0].substr(0, w[0].find('/')));
    if (!id || *id == 0 || *id > 14) continue;
    out.push_back({std::string(w[1]), *id, {*kind}});
  }
  return out;
}

std::vector<std::uint32_t> ssrcs_of(const MediaSection& m) {
  std::vector<std::uint32_t> out;
  for (const auto& a : m.attributes) {
    if (a.name != "ssrc" || !a.value) continue;
    auto w = words(*a.value);
    if (w.empty()) continue;
    auto ssrc = number<std::uint32_t>(w[0]);
    if (ssrc && std::find(out.begin(), out.end(), *ssrc) == out.end()) out.push_back(*ssrc);
  }
  return out;
}

std::optional<Msid> msid_of(const MediaSection& m) {
  for (const auto& a : m.attributes) {
    if (a.name != "msid" || !a.value) continue;
    auto w = words(*a.value);
    if (w.empty()) continue;
    return Msid{std::string(w[0]), w.size() > 1 ? std::string(w[1]) : std::string()};
  }
  // Older descriptions name the track only on the source.
  for (const auto& a : m.attributes) {
    if (a.name != "ssrc" || !a.value) continue;
    auto w = words(*a.value);
    if (w.size() >= 2 && w[1].starts_with("msid:")) {
      return Msid{std::string(w[1].substr(5)), w.size() > 2 ? std::string(w[2]) : std::string()};
    }
  }
  return std::nullopt;
}

void add_codecs(MediaSection& m, const std::vector<CodecParameters>& codecs) {
  for (const auto& c : codecs) {
    std::string pt = std::to_string(c.payload_type);
    m.formats.push_back(pt);
    const auto& cap = c.capability;
    std::string name = cap.mime_type.substr(cap.mime_type.find('/') + 1);
    std::string rtpmap = pt + " " + name + "/" + std::to_string(cap.clock_rate);
    if (cap.kind() == MediaKind::Audio && cap.channels > 1) (rtpmap += '/') += std::to_string(cap.channels);
    m.attributes.push_back({"rtpmap", rtpmap});
    for (const auto& fb : cap.feedback) {
      m.attributes.push_back({"rtcp-fb", pt + " " + fb.type + (fb.parameter.empty() ? "" : " " + fb.parameter)});
    }
    if (!cap.fmtp.empty()) m.attributes.push_back({"fmtp", pt + " " + cap.fmtp});
  }
}

void add_extensions(MediaSection& m, const std::vector<HeaderExtension>& extensions) {
  for (const auto& e : extensions) m.attributes.push_back({"extmap", std::to_string(e.id) + " " + e.uri});
}

void add_source(MediaSection& m, const Msid& msid, std::uint32_t ssrc, const std::string& cname) {
  std::string id = std::to_string(ssrc);
  m.attributes.push_back({"msid", msid.stream_id + " " + msid.track_id});
  m.attributes.push_back({"ssrc", id + " cname:" + cname});
  m.attributes.push_back({"ssrc", id + " msid:" + msid.stream_id + " " + msid.track_id});
}

}  // namespace zv::rtc::sdp
