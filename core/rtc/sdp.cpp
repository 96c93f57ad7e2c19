#include "core/rtc/sdp.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/runtime/trace.hpp"

namespace zv::rtc::sdp {
namespace {

constexpr std::array<std::pair<SetupRole, std::string_view>, 4> kSetupRoles{{
    {SetupRole::ActPass, "actpass"},
    {SetupRole::Active, "active"},
    {SetupRole::Passive, "passive"},
    {SetupRole::HoldConn, "holdconn"},
}};

constexpr std::array<std::pair<Direction, std::string_view>, 4> kDirections{{
    {Direction::SendRecv, "sendrecv"},
    {Direction::SendOnly, "sendonly"},
    {Direction::RecvOnly, "recvonly"},
    {Direction::Inactive, "inactive"},
}};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

template <class T>
std::optional<T> parse_number(std::string_view s) {
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void write_transport(std::string& out, const TransportAttributes& t) {
  if (t.ice_ufrag) out += "a=ice-ufrag:" + *t.ice_ufrag + "\r\n";
  if (t.ice_pwd) out += "a=ice-pwd:" + *t.ice_pwd + "\r\n";
  if (!t.ice_options.empty()) {
    out += "a=ice-options:";
    for (std::size_t i = 0; i < t.ice_options.size(); ++i) {
      if (i) out += ' ';
      out += t.ice_options[i];
    }
    out += "\r\n";
  }
  if (t.fingerprint) out += "a=fingerprint:" + t.fingerprint->algorithm + " " + t.fingerprint->value + "\r\n";
  if (t.setup) out += "a=setup:" + std::string(to_string(*t.setup)) + "\r\n";
}

void write_attribute(std::string& out, const Attribute& a) {
  out += "a=" + a.name;
  if (a.value) out += ":" + *a.value;
  out += "\r\n";
}

// Applies one transport attribute; false when the name is not a transport attribute.
Result<bool> apply_transport(TransportAttributes& t, std::string_view name, std::string_view value) {
  if (name == "ice-ufrag") {
    t.ice_ufrag = std::string(value);
  } else if (name == "ice-pwd") {
    t.ice_pwd = std::string(value);
  } else if (name == "ice-options") {
    for (auto word : split_words(value)) t.ice_options.emplace_back(word);
  } else if (name == "fingerprint") {
    auto fp = parse_fingerprint(value);
    if (!fp) return std::unexpected(fp.error());
    // The first fingerprint is the one we check; further ones (other hashes) are ignored.
    if (!t.fingerprint) t.fingerprint = std::move(*fp);
  } else if (name == "setup") {
    auto role = parse_setup_role(value);
    if (!role) return fail("SDP: unknown setup role \"" + runtime::trace::received(value) + "\"");
    t.setup = *role;
  } else {
    return false;
  }
  return true;
}

Status parse_media_line(std::string_view value, MediaSection& m) {
  auto words = split_words(value);
  if (words.size() < 3) return fail("SDP: malformed m= line");
  m.kind = std::string(words[0]);
  auto port_text = words[1].substr(0, words[1].find('/'));
  auto port = parse_number<std::uint16_t>(port_text);
  if (!port) return fail("SDP: malformed port in m= line");
  m.port = *port;
  m.protocol = std::string(words[2]);
  for (std::size_t i = 3; i < words.size(); ++i) m.formats.emplace_back(words[i]);
  return {};
}

Status parse_media_attribute(MediaSection& m, std::string_view name, std::string_view value, bool has_value) {
  auto transport = apply_transport(m.transport, name, value);
  if (!transport) return std::unexpected(transport.error());
  if (*transport) return {};
  if (name == "mid") {
    m.mid = std::string(value);
  } else if (name == "rtcp-mux") {
    m.rtcp_mux = true;
  } else if (name == "sctp-port") {
    auto port = parse_number<std::uint16_t>(trim(value));
    if (!port) return fail("SDP: malformed sctp-port");
    m.sctp_port = *port;
  } else if (name == "sctpmap") {
    // Older peers: "a=sctpmap:5000 webrtc-datachannel 1024".
    auto words = split_words(value);
    auto port = words.empty() ? std::nullopt : parse_number<std::uint16_t>(words[0]);
    if (!port) return fail("SDP: malformed sctpmap");
    if (!m.sctp_port) m.sctp_port = *port;
  } else if (name == "max-message-size") {
    auto size = parse_number<std::uint64_t>(trim(value));
    if (!size) return fail("SDP: malformed max-message-size");
    m.max_message_size = *size;
  } else if (name == "candidate") {
    m.candidates.push_back("candidate:" + std::string(value));
  } else if (name == "end-of-candidates") {
    m.end_of_candidates = true;
  } else {
    for (auto& [dir, text] : kDirections) {
      if (name == text && !has_value) {
        m.direction = dir;
        return {};
      }
    }
    m.attributes.push_back({std::string(name), has_value ? std::optional<std::string>(value) : std::nullopt});
  }
  return {};
}

Status parse_session_attribute(SessionDescription& d, std::string_view name, std::string_view value, bool has_value) {
  auto transport = apply_transport(d.transport, name, value);
  if (!transport) return std::unexpected(transport.error());
  if (*transport) return {};
  if (name == "group") {
    auto words = split_words(value);
    if (!words.empty() && words[0] == "BUNDLE") {
      d.bundle_groups.emplace_back(words.begin() + 1, words.end());
      return {};
    }
  } else if (name == "msid-semantic") {
    auto words = split_words(value);
    if (!words.empty() && words[0] == "WMS") {
      d.msid_semantic_wms = true;
      return {};
    }
  }
  d.attributes.push_back({std::string(name), has_value ? std::optional<std::string>(value) : std::nullopt});
  return {};
}

Status parse_origin(std::string_view value, SessionDescription& d) {
  auto words = split_words(value);
  if (words.size() < 6) return fail("SDP: malformed o= line");
  auto id = parse_number<std::uint64_t>(words[1]);
  auto version = parse_number<std::uint64_t>(words[2]);
  if (!id || !version) return fail("SDP: malformed o= line");
  d.origin_username = std::string(words[0]);
  d.session_id = *id;
  d.session_version = *version;
  d.origin_address = std::string(words[3]) + " " + std::string(words[4]) + " " + std::string(words[5]);
  return {};
}

}  // namespace

std::string_view to_string(SetupRole role) {
  for (auto& [r, text] : kSetupRoles) {
    if (r == role) return text;
  }
  return "actpass";
}

std::optional<SetupRole> parse_setup_role(std::string_view text) {
  auto t = lower(trim(text));
  for (auto& [r, name] : kSetupRoles) {
    if (t == name) return r;
  }
  return std::nullopt;
}

bool MediaSection::is_data_channel() const {
  return kind == "application" && (protocol == "UDP/DTLS/SCTP" || protocol == "DTLS/SCTP" ||
                                    protocol == "TCP/DTLS/SCTP");
}

std::optional<Fingerprint> SessionDescription::fingerprint_of(const MediaSection& m) const {
  return m.transport.fingerprint ? m.transport.fingerprint : transport.fingerprint;
}
std::optional<SetupRole> SessionDescription::setup_of(const MediaSection& m) const {
  return m.transport.setup ? m.transport.setup : transport.setup;
}
std::optional<std::string> SessionDescription::ice_ufrag_of(const MediaSection& m) const {
  return m.transport.ice_ufrag ? m.transport.ice_ufrag : transport.ice_ufrag;
}
std::optional<std::string> SessionDescription::ice_pwd_of(const MediaSection& m) const {
  return m.transport.ice_pwd ? m.transport.ice_pwd : transport.ice_pwd;
}
const MediaSection* SessionDescription::data_section() const {
  for (const auto& m : media) {
    if (m.is_data_channel() && m.port != 0) return &m;
  }
  return nullptr;
}
const MediaSection* SessionDescription::transport_section() const {
  for (const auto& group : bundle_groups) {
    for (const auto& mid : group) {
      for (const auto& m : media) {
        if (m.mid == mid && m.port != 0) return &m;
      }
    }
  }
  for (const auto& m : media) {
    if (m.port != 0) return &m;
  }
  return nullptr;
}

Result<Fingerprint> parse_fingerprint(std::string_view text) {
  auto words = split_words(text);
  if (words.size() < 2) return fail("SDP: malformed fingerprint");
  Fingerprint fp{lower(words[0]), std::string(words[1])};
  const std::string& v = fp.value;
  // Hexadecimal pairs separated by ':', at most 64 bytes (SHA-512).
  if (v.size() < 2 || v.size() > 64 * 3 - 1 || (v.size() + 1) % 3 != 0) return fail("SDP: malformed fingerprint");
  for (std::size_t i = 0; i < v.size(); ++i) {
    bool ok = (i % 3 == 2) ? v[i] == ':' : is_hex(v[i]);
    if (!ok) return fail("SDP: malformed fingerprint");
  }
  for (char& c : fp.value) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return fp;
}

std::string write(const SessionDescription& d) {
  std::string out;
  out += "v=0\r\n";
  out += "o=" + d.origin_username + " " + std::to_string(d.session_id) + " " + std::to_string(d.session_version) +
         " " + d.origin_address + "\r\n";
  out += "s=" + d.session_name + "\r\n";
  out += "t=0 0\r\n";
  for (const auto& group : d.bundle_groups) {
    out += "a=group:BUNDLE";
    for (const auto& mid : group) out += " " + mid;
    out += "\r\n";
  }
  if (d.msid_semantic_wms) out += "a=msid-semantic: WMS\r\n";
  write_transport(out, d.transport);
  for (const auto& a : d.attributes) write_attribute(out, a);
  for (const auto& m : d.media) {
    out += "m=" + m.kind + " " + std::to_string(m.port) + " " + m.protocol;
    for (const auto& f : m.formats) out += " " + f;
    out += "\r\n";
    out += "c=" + m.connection + "\r\n";
    write_transport(out, m.transport);
    if (m.mid) out += "a=mid:" + *m.mid + "\r\n";
    if (m.direction) {
      for (auto& [dir, text] : kDirections) {
        if (dir == *m.direction) out += "a=" + std::string(text) + "\r\n";
      }
    }
    if (m.rtcp_mux) out += "a=rtcp-mux\r\n";
    if (m.sctp_port) out += "a=sctp-port:" + std::to_string(*m.sctp_port) + "\r\n";
    if (m.max_message_size) out += "a=max-message-size:" + std::to_string(*m.max_message_size) + "\r\n";
    for (const auto& a : m.attributes) write_attribute(out, a);
    for (const auto& c : m.candidates) out += "a=" + c + "\r\n";
    if (m.end_of_candidates) out += "a=end-of-candidates\r\n";
  }
  return out;
}

Result<SessionDescription> parse(std::string_view text) {
  if (text.size() > kMaxDescriptionBytes) return fail("SDP: description too large");
  SessionDescription d;
  d.origin_address.clear();
  bool seen_version = false;
  MediaSection* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '=') return fail("SDP: malformed line");
    char type = line[0];
    std::string_view value = line.substr(2);
    if (!seen_version) {
      if (type != 'v' || trim(value) != "0") return fail("SDP: missing v=0");
      seen_version = true;
      continue;
    }
    Status st;
    switch (type) {
      case 'o':
        if (!current) st = parse_origin(value, d);
        break;
      case 's':
        if (!current) d.session_name = std::string(value);
        break;
      case 'm':
        if (d.media.size() >= kMaxMediaSections) return fail("SDP: too many media sections");
        d.media.emplace_back();
        current = &d.media.back();
        st = parse_media_line(value, *current);
        break;
      case 'c':
        if (current) current->connection = std::string(trim(value));
        break;
      case 'a': {
        auto colon = value.find(':');
        bool has_value = colon != std::string_view::npos;
        std::string_view name = has_value ? value.substr(0, colon) : trim(value);
        std::string_view attr_value = has_value ? trim(value.substr(colon + 1)) : std::string_view{};
        st = current ? parse_media_attribute(*current, name, attr_value, has_value)
                     : parse_session_attribute(d, name, attr_value, has_value);
        break;
      }
      default:
        break;  // t=, b=, i=, e=, ... carry nothing a peer connection needs
    }
    if (!st) return std::unexpected(st.error());
  }
  if (!seen_version) return fail("SDP: missing v=0");
  if (d.origin_address.empty()) d.origin_address = "IN IP4 127.0.0.1";
  return d;
}

}  // namespace zv::rtc::sdp
