#include "core/rtc/media_engine.hpp"

#include <algorithm>

namespace zv::rtc {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

constexpr std::uint8_t kMaxOneByteExtensionId = 14;

}  // namespace

std::string_view to_string(MediaKind kind) { return kind == MediaKind::Audio ? "audio" : "video"; }

std::optional<MediaKind> CodecCapability::kind() const {
  auto slash = mime_type.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string_view top(mime_type.data(), slash);
  if (iequals(top, "audio")) return MediaKind::Audio;
  if (iequals(top, "video")) return MediaKind::Video;
  return std::nullopt;
}

bool CodecCapability::same_codec(const CodecCapability& other) const {
  return iequals(mime_type, other.mime_type) && clock_rate == other.clock_rate && channels == other.channels;
}

bool CodecCapability::has_feedback(std::string_view type, std::string_view parameter) const {
  return std::any_of(feedback.begin(), feedback.end(),
                     [&](const RtcpFeedback& f) { return f.type == type && f.parameter == parameter; });
}

Status MediaEngine::register_default_codecs() {
  CodecParameters hevc{{"video/HEVC", 90000, 0, "", {{"goog-remb", ""}, {"ccm", "fir"}, {"nack", ""}, {"nack", "pli"}}},
                       126};
  CodecParameters opus{{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}}, 111};
  if (auto st = register_codec(std::move(hevc)); !st) return st;
  return register_codec(std::move(opus));
}

Status MediaEngine::register_codec(CodecParameters codec) {
  if (codec.payload_type < 96 || codec.payload_type > 127) {
    return fail("media engine: payload type " + std::to_string(codec.payload_type) + " is not dynamic");
  }
  if (!codec.capability.kind()) return fail("media engine: " + codec.capability.mime_type + " is neither audio nor video");
  for (const auto& c : codecs_) {
    if (c.payload_type == codec.payload_type) {
      return fail("media engine: payload type " + std::to_string(codec.payload_type) + " is taken");
    }
  }
  codecs_.push_back(std::move(codec));
  return {};
}

void MediaEngine::register_feedback(RtcpFeedback feedback, MediaKind kind) {
  for (auto& c : codecs_) {
    if (c.capability.kind() == kind && !c.capability.has_feedback(feedback.type, feedback.parameter)) {
      c.capability.feedback.push_back(feedback);
    }
  }
}

Status MediaEngine::register_header_extension(std::string uri, MediaKind kind) {
  for (auto& e : extensions_) {
    if (e.uri == uri) {
      if (std::find(e.kinds.begin(), e.kinds.end(), kind) == e.kinds.end()) e.kinds.push_back(kind);
      return {};
    }
  }
  if (extensions_.size() >= kMaxOneByteExtensionId) return fail("media engine: no header extension id left");
  extensions_.push_back({std::move(uri), std::uint8_t(extensions_.size() + 1), {kind}});
  return {};
}

std::vector<CodecParameters> MediaEngine::codecs(MediaKind kind) const {
  std::vector<CodecParameters> out;
  for (const auto& c : codecs_) {
    if (c.capability.kind() == kind) out.push_back(c);
  }
  return out;
}

Status InterceptorRegistry::add_transport_cc_receiver(MediaEngine& media, std::chrono::milliseconds interval) {
  for (auto kind : {MediaKind::Video, MediaKind::Audio}) {
    if (auto st = media.register_header_extension(std::string(kTransportCcExtensionUri), kind); !st) return st;
    media.register_feedback({"transport-cc", ""}, kind);
  }
  transport_cc_interval_ = interval;
  return {};
}

}  // namespace zv::rtc
