#include "core/rtc/rtp.hpp"

#include "core/rtc/byte_order.hpp"

namespace zv::rtc::rtp {
namespace {

using bytes::put16;
using bytes::put32;
using bytes::read16;
using bytes::read32;

}  // namespace

Result<Layout> layout(std::span<const std::uint8_t> b) {
  if (b.size() < kFixedHeaderSize) return fail("RTP: shorter than its fixed header");
  if (b[0] >> 6 != 2) return fail("RTP: version is not 2");
  std::size_t size = kFixedHeaderSize + 4 * std::size_t(b[0] & 0x0f);
  if (b.size() < size) return fail("RTP: shorter than its contributing sources");
  if (b[0] & 0x10) {
    if (b.size() < size + 4) return fail("RTP: shorter than its extension header");
    size += 4 + 4 * std::size_t(read16(b, size + 2));
    if (b.size() < size) return fail("RTP: shorter than its extension");
  }
  Layout l{size, b.size() - size, 0};
  if (b[0] & 0x20) {
    std::size_t padding = b.back();
    if (padding == 0 || padding > l.payload_size) return fail("RTP: bad padding");
    l.padding_size = padding;
    l.payload_size -= padding;
  }
  return l;
}

Result<Packet> parse(std::span<const std::uint8_t> b) {
  auto l = layout(b);
  if (!l) return std::unexpected(l.error());
  Packet p;
  Header& h = p.header;
  h.marker = b[1] & 0x80;
  h.payload_type = b[1] & 0x7f;
  h.sequence_number = read16(b, 2);
  h.timestamp = read32(b, 4);
  h.ssrc = read32(b, 8);
  std::size_t at = kFixedHeaderSize;
  for (std::size_t i = 0; i < std::size_t(b[0] & 0x0f); ++i, at += 4) h.csrcs.push_back(read32(b, at));
  if (b[0] & 0x10) {
    Extension e;
    e.profile = read16(b, at);
    e.data.assign(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(l->header_size));
    h.extension = std::move(e);
  }
  auto payload = b.subspan(l->header_size, l->payload_size);
  p.payload.assign(payload.begin(), payload.end());
  return p;
}

void serialize_into(const Packet& p, std::vector<std::uint8_t>& out) {
  const Header& h = p.header;
  std::size_t csrcs = std::min<std::size_t>(h.csrcs.size(), 15);
  out.clear();
  out.reserve(kFixedHeaderSize + 4 * csrcs + (h.extension ? 4 + h.extension->data.size() : 0) + p.payload.size());
  out.push_back(std::uint8_t(0x80 | (h.extension ? 0x10 : 0) | csrcs));
  out.push_back(std::uint8_t((h.marker ? 0x80 : 0) | (h.payload_type & 0x7f)));
  put16(out, h.sequence_number);
  put32(out, h.timestamp);
  put32(out, h.ssrc);
  for (std::size_t i = 0; i < csrcs; ++i) put32(out, h.csrcs[i]);
  if (h.extension) {
    put16(out, h.extension->profile);
    std::size_t words = (h.extension->data.size() + 3) / 4;
    put16(out, std::uint16_t(words));
    out.insert(out.end(), h.extension->data.begin(), h.extension->data.end());
    out.resize(out.size() + (words * 4 - h.extension->data.size()), 0);
  }
  out.insert(out.end(), p.payload.begin(), p.payload.end());
}

std::vector<std::uint8_t> serialize(const Packet& p) {
  std::vector<std::uint8_t> out;
  serialize_into(p, out);
  return out;
}

}  // namespace zv::rtc::rtp
