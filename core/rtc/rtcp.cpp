#include "core/rtc/rtcp.hpp"

#include <algorithm>

#include "core/rtc/byte_order.hpp"

namespace zv::rtc::rtcp {
namespace {

constexpr std::size_t kHeader = 4;
constexpr std::size_t kReportBlock = 24;
constexpr std::uint8_t kSdesCname = 1;

using bytes::read16;
using bytes::read32;

struct Writer {
  std::vector<std::uint8_t>& out;
  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(std::uint8_t(v >> 8));
    u8(std::uint8_t(v));
  }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v >> 16));
    u16(std::uint16_t(v));
  }
  // Starts a packet; finish() fills its length once the body is written.
  std::size_t begin(std::uint8_t count, std::uint8_t type) {
    std::size_t at = out.size();
    u8(std::uint8_t(0x80 | (count & 0x1f)));
    u8(type);
    u16(0);
    return at;
  }
  void finish(std::size_t at) {
    while ((out.size() - at) % 4) u8(0);
    std::size_t words = (out.size() - at) / 4 - 1;
    out[at + 2] = std::uint8_t(words >> 8);
    out[at + 3] = std::uint8_t(words);
  }
};

// The status symbols of transport-wide feedback.
enum Symbol : std::uint8_t { kNotReceived = 0, kSmallDelta = 1, kLargeDelta = 2 };
constexpr std::size_t kRunLengthMax = 0x1FFF;
constexpr std::size_t kOneBitSymbols = 14;
constexpr std::size_t kTwoBitSymbols = 7;

Symbol symbol_of(const std::optional<std::int16_t>& delta) {
  if (!delta) return kNotReceived;
  return *delta >= 0 && *delta <= 0xFF ? kSmallDelta : kLargeDelta;
}

// Chunks, then deltas: a run of one symbol long enough for a run-length chunk takes one, everything else goes in
// status vectors (one-bit ones while no large delta is among the next fourteen).
void write_transport_cc(Writer& w, const TransportCc& p) {
  const std::size_t count = std::min(p.deltas.size(), TransportCc::kMaxStatuses);
  w.u32(p.sender_ssrc);
  w.u32(p.media_ssrc);
  w.u16(p.base_sequence);
  w.u16(std::uint16_t(count));
  w.u32(std::uint32_t(p.reference_time) << 8 | p.feedback_count);
  auto symbol = [&](std::size_t i) { return i < count ? symbol_of(p.deltas[i]) : kNotReceived; };
  for (std::size_t i = 0; i < count;) {
    std::size_t run = 1;
    while (i + run < count && run < kRunLengthMax && symbol(i + run) == symbol(i)) ++run;
    if (run >= kOneBitSymbols || (run >= kTwoBitSymbols && i + run >= count)) {
      w.u16(std::uint16_t(symbol(i) << 13 | run));
      i += run;
      continue;
    }
    bool large = false;
    for (std::size_t k = i; k < std::min(count, i + kOneBitSymbols); ++k) large = large || symbol(k) == kLargeDelta;
    std::uint16_t chunk = 0x8000;
    if (large) {
      chunk |= 0x4000;
      for (std::size_t k = 0; k < kTwoBitSymbols; ++k) chunk |= std::uint16_t(symbol(i + k) << (12 - 2 * k));
      i += kTwoBitSymbols;
    } else {
      for (std::size_t k = 0; k < kOneBitSymbols; ++k) chunk |= std::uint16_t(symbol(i + k) << (13 - k));
      i += kOneBitSymbols;
    }
    w.u16(chunk);
  }
  for (std::size_t i = 0; i < count; ++i) {
    switch (symbol(i)) {
      case kSmallDelta: w.u8(std::uint8_t(*p.deltas[i])); break;
      case kLargeDelta: w.u16(std::uint16_t(*p.deltas[i])); break;
      case kNotReceived: break;
    }
  }
}

Result<TransportCc> parse_transport_cc(std::uint32_t sender, std::uint32_t media, std::span<const std::uint8_t> fci) {
  if (fci.size() < 8) return fail("RTCP: transport-wide feedback too short");
  TransportCc cc{sender, media, read16(fci, 0), 0, fci[7], {}};
  const std::size_t count = read16(fci, 2);
  const std::uint32_t reference = std::uint32_t(fci[4]) << 16 | std::uint32_t(fci[5]) << 8 | fci[6];
  cc.reference_time = (reference & 0x800000) ? std::int32_t(reference | 0xff000000) : std::int32_t(reference);
  std::vector<Symbol> symbols;
  std::size_t at = 8;
  while (symbols.size() < count) {
    if (fci.size() < at + 2) return fail("RTCP: transport-wide feedback chunks beyond the packet");
    const std::uint16_t chunk = read16(fci, at);
    at += 2;
    if (!(chunk & 0x8000)) {
      const auto s = Symbol((chunk >> 13) & 3);
      if (s > kLargeDelta) return fail("RTCP: transport-wide feedback with a reserved symbol");
      symbols.insert(symbols.end(), std::min<std::size_t>(chunk & kRunLengthMax, count - symbols.size()), s);
    } else if (chunk & 0x4000) {
      for (std::size_t k = 0; k < kTwoBitSymbols && symbols.size() < count; ++k) {
        const auto s = Symbol((chunk >> (12 - 2 * k)) & 3);
        if (s > kLargeDelta) return fail("RTCP: transport-wide feedback with a reserved symbol");
        symbols.push_back(s);
      }
    } else {
      for (std::size_t k = 0; k < kOneBitSymbols && symbols.size() < count; ++k) {
        symbols.push_back(Symbol((chunk >> (13 - k)) & 1));
      }
    }
  }
  cc.deltas.reserve(count);
  for (const Symbol s : symbols) {
    const std::size_t size = s == kSmallDelta ? 1 : s == kLargeDelta ? 2 : 0;
    if (fci.size() < at + size) return fail("RTCP: transport-wide feedback deltas beyond the packet");
    if (s == kSmallDelta) cc.deltas.emplace_back(std::int16_t(fci[at]));
    if (s == kLargeDelta) cc.deltas.emplace_back(std::int16_t(read16(fci, at)));
    if (s == kNotReceived) cc.deltas.emplace_back(std::nullopt);
    at += size;
  }
  return cc;
}

std::vector<ReportBlock> parse_blocks(std::span<const std::uint8_t> b, std::size_t count) {
  std::vector<ReportBlock> blocks;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = i * kReportBlock;
    ReportBlock r;
    r.ssrc = read32(b, at);
    r.fraction_lost = b[at + 4];
    std::uint32_t lost = std::uint32_t(b[at + 5]) << 16 | std::uint32_t(b[at + 6]) << 8 | b[at + 7];
    r.cumulative_lost = (lost & 0x800000) ? std::int32_t(lost | 0xff000000) : std::int32_t(lost);
    r.highest_sequence = read32(b, at + 8);
    r.jitter = read32(b, at + 12);
    r.last_sender_report = read32(b, at + 16);
    r.delay_since_last_sender_report = read32(b, at + 20);
    blocks.push_back(r);
  }
  return blocks;
}

void write_blocks(Writer& w, const std::vector<ReportBlock>& blocks) {
  for (const auto& r : blocks) {
    w.u32(r.ssrc);
    w.u8(r.fraction_lost);
    std::uint32_t lost = std::uint32_t(std::clamp(r.cumulative_lost, -0x800000, 0x7fffff)) & 0xffffff;
    w.u8(std::uint8_t(lost >> 16));
    w.u16(std::uint16_t(lost));
    w.u32(r.highest_sequence);
    w.u32(r.jitter);
    w.u32(r.last_sender_report);
    w.u32(r.delay_since_last_sender_report);
  }
}

// One packet: count is the header's five-bit field, body what follows the first word.
Result<Packet> parse_one(std::uint8_t count, std::uint8_t type, std::span<const std::uint8_t> whole,
                         std::span<const std::uint8_t> body) {
  switch (type) {
    case kSenderReport: {
      if (body.size() < 24 + count * kReportBlock) return fail("RTCP: sender report too short");
      SenderReport sr;
      sr.ssrc = read32(body, 0);
      sr.ntp_time = std::uint64_t(read32(body, 4)) << 32 | read32(body, 8);
      sr.rtp_time = read32(body, 12);
      sr.packet_count = read32(body, 16);
      sr.octet_count = read32(body, 20);
      sr.reports = parse_blocks(body.subspan(24), count);
      return sr;
    }
    case kReceiverReport: {
      if (body.size() < 4 + count * kReportBlock) return fail("RTCP: receiver report too short");
      ReceiverReport rr;
      rr.ssrc = read32(body, 0);
      rr.reports = parse_blocks(body.subspan(4), count);
      return rr;
    }
    case kSourceDescription: {
      SourceDescription sdes;
      std::size_t at = 0;
      for (std::size_t chunk = 0; chunk < count; ++chunk) {
        if (body.size() < at + 4) return fail("RTCP: source description too short");
        std::uint32_t ssrc = read32(body, at);
        at += 4;
        for (;;) {
          if (at >= body.size()) return fail("RTCP: source description item beyond the packet");
          std::uint8_t item = body[at];
          if (item == 0) break;
          if (at + 2 > body.size() || at + 2 + body[at + 1] > body.size()) {
            return fail("RTCP: source description item beyond the packet");
          }
          if (item == kSdesCname) {
            auto text = body.subspan(at + 2, body[at + 1]);
            sdes.cnames.emplace_back(ssrc, std::string(text.begin(), text.end()));
          }
          at += 2 + body[at + 1];
        }
        at = (at / 4 + 1) * 4;  // the end item and the padding to the next word
      }
      return sdes;
    }
    case kGoodbye: {
      if (body.size() < 4 * std::size_t(count)) return fail("RTCP: goodbye too short");
      Goodbye bye;
      for (std::size_t i = 0; i < count; ++i) bye.sources.push_back(read32(body, 4 * i));
      std::size_t at = 4 * std::size_t(count);
      if (at < body.size()) {
        std::size_t length = body[at];
        if (at + 1 + length > body.size()) return fail("RTCP: goodbye reason beyond the packet");
        bye.reason.assign(body.begin() + std::ptrdiff_t(at + 1), body.begin() + std::ptrdiff_t(at + 1 + length));
      }
      return bye;
    }
    case kTransportFeedback:
    case kPayloadFeedback: {
      if (body.size() < 8) return fail("RTCP: feedback packet too short");
      std::uint32_t sender = read32(body, 0);
      std::uint32_t media = read32(body, 4);
      auto fci = body.subspan(8);
      if (type == kTransportFeedback && count == 1) {
        if (fci.empty() || fci.size() % 4) return fail("RTCP: NACK without whole entries");
        Nack nack{sender, media, {}};
        for (std::size_t at = 0; at < fci.size(); at += 4) {
          std::uint16_t pid = read16(fci, at);
          std::uint16_t blp = read16(fci, at + 2);
          nack.lost.push_back(pid);
          for (int bit = 0; bit < 16; ++bit) {
            if (blp & (1u << bit)) nack.lost.push_back(std::uint16_t(pid + bit + 1));
          }
        }
        return nack;
      }
      if (type == kTransportFeedback && count == TransportCc::kFormat) {
        auto cc = parse_transport_cc(sender, media, fci);
        if (!cc) return std::unexpected(cc.error());
        return *std::move(cc);
      }
      if (type == kPayloadFeedback && count == 1) return PictureLossIndication{sender, media};
      if (type == kPayloadFeedback && count == 4) {
        if (fci.size() % 8) return fail("RTCP: FIR without whole entries");
        FullIntraRequest fir{sender, {}};
        for (std::size_t at = 0; at < fci.size(); at += 8) fir.entries.emplace_back(read32(fci, at), fci[at + 4]);
        return fir;
      }
      if (type == kPayloadFeedback && count == 15 && fci.size() >= 8 && fci[0] == 'R' && fci[1] == 'E' &&
          fci[2] == 'M' && fci[3] == 'B') {
        std::size_t n = fci[4];
        if (fci.size() < 8 + 4 * n) return fail("RTCP: REMB too short for its sources");
        Remb remb{sender, 0, {}};
        std::uint32_t exponent = fci[5] >> 2;
        std::uint64_t mantissa = std::uint64_t(fci[5] & 0x03) << 16 | std::uint64_t(fci[6]) << 8 | fci[7];
        remb.bitrate = exponent > 46 ? UINT64_MAX : mantissa << exponent;
        for (std::size_t i = 0; i < n; ++i) remb.ssrcs.push_back(read32(fci, 8 + 4 * i));
        return remb;
      }
      return Other{type, count, media, std::vector<std::uint8_t>(whole.begin(), whole.end())};
    }
    default:
      return Other{type, count, 0, std::vector<std::uint8_t>(whole.begin(), whole.end())};
  }
}

}  // namespace

Result<std::vector<Packet>> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeader) return fail("RTCP: shorter than a header");
  std::vector<Packet> packets;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (packets.size() >= kMaxPackets) return fail("RTCP: too many packets in one compound");
    if (bytes.size() - at < kHeader) return fail("RTCP: trailing bytes after the last packet");
    std::uint8_t first = bytes[at];
    if (first >> 6 != 2) return fail("RTCP: version is not 2");
    std::size_t length = 4 * (std::size_t(read16(bytes, at + 2)) + 1);
    if (length > bytes.size() - at) return fail("RTCP: length beyond the datagram");
    auto whole = bytes.subspan(at, length);
    std::size_t body_size = length - kHeader;
    if (first & 0x20) {
      if (at + length != bytes.size()) return fail("RTCP: padding before the last packet");
      std::size_t padding = whole.back();
      if (padding == 0 || padding > body_size) return fail("RTCP: bad padding");
      body_size -= padding;
    }
    auto packet = parse_one(first & 0x1f, bytes[at + 1], whole, whole.subspan(kHeader, body_size));
    if (!packet) return std::unexpected(packet.error());
    packets.push_back(std::move(*packet));
    at += length;
  }
  return packets;
}

void serialize_into(std::span<const Packet> packets, std::vector<std::uint8_t>& out) {
  out.clear();
  Writer w{out};
  for (const auto& packet : packets) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, SenderReport>) {
            auto at = w.begin(std::uint8_t(std::min<std::size_t>(p.reports.size(), 31)), kSenderReport);
            w.u32(p.ssrc);
            w.u32(std::uint32_t(p.ntp_time >> 32));
            w.u32(std::uint32_t(p.ntp_time));
            w.u32(p.rtp_time);
            w.u32(p.packet_count);
            w.u32(p.octet_count);
            write_blocks(w, {p.reports.begin(), p.reports.begin() + std::min<std::ptrdiff_t>(p.reports.size(), 31)});
            w.finish(at);
          } else if constexpr (std::is_same_v<T, ReceiverReport>) {
            auto at = w.begin(std::uint8_t(std::min<std::size_t>(p.reports.size(), 31)), kReceiverReport);
            w.u32(p.ssrc);
            write_blocks(w, {p.reports.begin(), p.reports.begin() + std::min<std::ptrdiff_t>(p.reports.size(), 31)});
            w.finish(at);
          } else if constexpr (std::is_same_v<T, SourceDescription>) {
            auto at = w.begin(std::uint8_t(std::min<std::size_t>(p.cnames.size(), 31)), kSourceDescription);
            for (std::size_t i = 0; i < std::min<std::size_t>(p.cnames.size(), 31); ++i) {
              const auto& [ssrc, cname] = p.cnames[i];
              std::size_t chunk = out.size();
              w.u32(ssrc);
              w.u8(kSdesCname);
              std::size_t n = std::min<std::size_t>(cname.size(), 255);
              w.u8(std::uint8_t(n));
              out.insert(out.end(), cname.begin(), cname.begin() + std::ptrdiff_t(n));
              w.u8(0);
              while ((out.size() - chunk) % 4) w.u8(0);
            }
            w.finish(at);
          } else if constexpr (std::is_same_v<T, Goodbye>) {
            auto at = w.begin(std::uint8_t(std::min<std::size_t>(p.sources.size(), 31)), kGoodbye);
            for (std::size_t i = 0; i < std::min<std::size_t>(p.sources.size(), 31); ++i) w.u32(p.sources[i]);
            if (!p.reason.empty()) {
              std::size_t n = std::min<std::size_t>(p.reason.size(), 255);
              w.u8(std::uint8_t(n));
              out.insert(out.end(), p.reason.begin(), p.reason.begin() + std::ptrdiff_t(n));
            }
            w.finish(at);
          } else if constexpr (std::is_same_v<T, Nack>) {
            auto at = w.begin(1, kTransportFeedback);
            w.u32(p.sender_ssrc);
            w.u32(p.media_ssrc);
            // Each entry covers its packet id and the 16 after it; ordered from the first one listed, across the wrap.
            std::vector<std::uint16_t> lost = p.lost;
            if (!lost.empty()) {
              std::uint16_t base = lost.front();
              std::sort(lost.begin(), lost.end(), [base](std::uint16_t a, std::uint16_t b) {
                return std::uint16_t(a - base) < std::uint16_t(b - base);
              });
            }
            for (std::size_t i = 0; i < lost.size();) {
              std::uint16_t pid = lost[i];
              std::uint16_t blp = 0;
              std::size_t j = i + 1;
              for (; j < lost.size(); ++j) {
                std::uint16_t d = std::uint16_t(lost[j] - pid);
                if (d == 0) continue;
                if (d > 16) break;
                blp = std::uint16_t(blp | (1u << (d - 1)));
              }
              w.u16(pid);
              w.u16(blp);
              i = j;
            }
            w.finish(at);
          } else if constexpr (std::is_same_v<T, PictureLossIndication>) {
            auto at = w.begin(1, kPayloadFeedback);
            w.u32(p.sender_ssrc);
            w.u32(p.media_ssrc);
            w.finish(at);
          } else if constexpr (std::is_same_v<T, FullIntraRequest>) {
            auto at = w.begin(4, kPayloadFeedback);
            w.u32(p.sender_ssrc);
            w.u32(0);
            for (const auto& [ssrc, seq] : p.entries) {
              w.u32(ssrc);
              w.u8(seq);
              w.u8(0);
              w.u16(0);
            }
            w.finish(at);
          } else if constexpr (std::is_same_v<T, Remb>) {
            auto at = w.begin(15, kPayloadFeedback);
            w.u32(p.sender_ssrc);
            w.u32(0);
            for (char c : std::string_view("REMB")) w.u8(std::uint8_t(c));
            std::size_t n = std::min<std::size_t>(p.ssrcs.size(), 255);
            w.u8(std::uint8_t(n));
            std::uint8_t exponent = 0;
            std::uint64_t mantissa = p.bitrate;
            while (mantissa > 0x3ffff) {
              mantissa >>= 1;
              ++exponent;
            }
            w.u8(std::uint8_t(exponent << 2 | (mantissa >> 16)));
            w.u16(std::uint16_t(mantissa));
            for (std::size_t i = 0; i < n; ++i) w.u32(p.ssrcs[i]);
            w.finish(at);
          } else if constexpr (std::is_same_v<T, TransportCc>) {
            auto at = w.begin(TransportCc::kFormat, kTransportFeedback);
            write_transport_cc(w, p);
            w.finish(at);
          } else {
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
          }
        },
        packet);
  }
}

std::vector<std::uint8_t> serialize(std::span<const Packet> packets) {
  std::vector<std::uint8_t> out;
  serialize_into(packets, out);
  return out;
}

std::vector<std::uint32_t> destination_ssrcs(const Packet& packet) {
  return std::visit(
      [](const auto& p) -> std::vector<std::uint32_t> {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, SenderReport> || std::is_same_v<T, ReceiverReport>) {
          std::vector<std::uint32_t> out;
          for (const auto& r : p.reports) out.push_back(r.ssrc);
          return out;
        } else if constexpr (std::is_same_v<T, Nack> || std::is_same_v<T, PictureLossIndication> ||
                             std::is_same_v<T, TransportCc>) {
          return {p.media_ssrc};
        } else if constexpr (std::is_same_v<T, FullIntraRequest>) {
          std::vector<std::uint32_t> out;
          for (const auto& [ssrc, seq] : p.entries) out.push_back(ssrc);
          return out;
        } else if constexpr (std::is_same_v<T, Remb>) {
          return p.ssrcs;
        } else if constexpr (std::is_same_v<T, Other>) {
          if (p.media_ssrc) return {p.media_ssrc};
          return {};
        } else {
          return {};
        }
      },
      packet);
}

}  // namespace zv::rtc::rtcp
