#include "core/ice/mdns/message.hpp"

#include <algorithm>
#include <cstring>

#include "core/runtime/text.hpp"

namespace zv::ice::mdns {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxNameWireSize = 255;
constexpr std::size_t kMaxLabelSize = 63;
constexpr std::uint16_t kTopBit = 0x8000;

std::unexpected<Error> malformed(std::string_view what) {
  return fail(Error::mdns("malformed mDNS message: " + std::string(what)));
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - pos_; }

  Result<std::uint16_t> u16() {
    if (left() < 2) return malformed("truncated");
    const std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
  }

  Result<std::uint32_t> u32() {
    auto hi = u16();
    if (!hi) return fail(hi.error());
    auto lo = u16();
    if (!lo) return fail(lo.error());
    return std::uint32_t{*hi} << 16 | *lo;
  }

  Result<std::vector<std::uint8_t>> take(std::size_t n) {
    if (left() < n) return malformed("record data runs past the end");
    std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return out;
  }

  // A name at the current position; pointers are followed, each only backwards, so the walk ends.
  Result<std::string> name() {
    std::string out;
    std::size_t wire = 1;  // the root label
    std::size_t at = pos_;
    bool jumped = false;
    for (;;) {
      if (at >= bytes_.size()) return malformed("name runs past the end");
      const std::uint8_t length = bytes_[at];
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= bytes_.size()) return malformed("name pointer runs past the end");
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[at + 1];
        if (target >= at) return malformed("name pointer does not point backwards");
        if (!jumped) pos_ = at + 2;
        jumped = true;
        at = target;
        continue;
      }
      if ((length & 0xC0) != 0) return malformed("unknown label type");
      if (length == 0) {
        if (!jumped) pos_ = at + 1;
        return out;
      }
      wire += 1 + length;
      if (wire > kMaxNameWireSize) return malformed("name longer than 255 bytes");
      if (at + 1 + length > bytes_.size()) return malformed("label runs past the end");
      const auto* first = bytes_.data() + at + 1;
      if (std::find_if(first, first + length, [](std::uint8_t c) { return c == '.' || c == 0; }) != first + length) {
        return malformed("label holds a dot or a zero byte");
      }
      if (!out.empty()) out.push_back('.');
      out.append(reinterpret_cast<const char*>(first), length);
      at += 1 + length;
    }
  }

  Result<Question> question() {
    auto name_ = name();
    if (!name_) return fail(name_.error());
    auto type = u16();
    if (!type) return fail(type.error());
    auto klass = u16();
    if (!klass) return fail(klass.error());
    return Question{std::move(*name_), *type, static_cast<std::uint16_t>(*klass & ~kTopBit), (*klass & kTopBit) != 0};
  }

  Result<Record> record() {
    // A record begins as a question does; the class's top bit is the cache-flush bit here.
    auto head = question();
    if (!head) return fail(head.error());
    auto ttl = u32();
    if (!ttl) return fail(ttl.error());
    auto length = u16();
    if (!length) return fail(length.error());
    auto data = take(*length);
    if (!data) return fail(data.error());
    return Record{std::move(head->name), head->type, head->klass, head->unicast_response, *ttl, std::move(*data)};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

Status read_records(Reader& reader, std::uint16_t count, std::vector<Record>& out) {
  for (std::uint16_t i = 0; i < count; ++i) {
    auto record = reader.record();
    if (!record) return fail(record.error());
    out.push_back(std::move(*record));
  }
  return {};
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

std::unexpected<Error> unencodable(std::string_view what) {
  return fail(Error::mdns("cannot encode mDNS message: " + std::string(what)));
}

Status put_name(std::vector<std::uint8_t>& out, std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  std::size_t wire = 1;
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty()) return unencodable("empty label");
    if (label.size() > kMaxLabelSize) return unencodable("label longer than 63 bytes");
    wire += 1 + label.size();
    if (wire > kMaxNameWireSize) return unencodable("name longer than 255 bytes");
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  out.push_back(0);
  return {};
}

Status put_records(std::vector<std::uint8_t>& out, const std::vector<Record>& records) {
  for (const Record& r : records) {
    if (auto s = put_name(out, r.name); !s) return s;
    if (r.data.size() > 0xFFFF) return unencodable("record data longer than 65535 bytes");
    put16(out, r.type);
    put16(out, static_cast<std::uint16_t>(r.klass | (r.cache_flush ? kTopBit : 0)));
    put32(out, r.ttl);
    put16(out, static_cast<std::uint16_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return {};
}

}  // namespace

Record Record::address_record(std::string name, const boost::asio::ip::address& ip, std::uint32_t ttl) {
  Record r{std::move(name), ip.is_v4() ? kTypeA : kTypeAaaa, kClassIn, true, ttl, {}};
  if (ip.is_v4()) {
    const auto bytes = ip.to_v4().to_bytes();
    r.data.assign(bytes.begin(), bytes.end());
  } else {
    const auto bytes = ip.to_v6().to_bytes();
    r.data.assign(bytes.begin(), bytes.end());
  }
  return r;
}

std::optional<boost::asio::ip::address> Record::address() const {
  if (type == kTypeA && data.size() == 4) {
    boost::asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), data.data(), bytes.size());
    return boost::asio::ip::address_v4(bytes);
  }
  if (type == kTypeAaaa && data.size() == 16) {
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), data.data(), bytes.size());
    return boost::asio::ip::address_v6(bytes);
  }
  return std::nullopt;
}

Result<Message> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return malformed("shorter than a header");
  Reader reader(bytes);
  Message m;
  std::uint16_t counts[4] = {};
  m.id = *reader.u16();
  m.flags = *reader.u16();
  for (auto& c : counts) c = *reader.u16();
  for (std::uint16_t i = 0; i < counts[0]; ++i) {
    auto q = reader.question();
    if (!q) return fail(q.error());
    m.questions.push_back(std::move(*q));
  }
  if (auto s = read_records(reader, counts[1], m.answers); !s) return fail(s.error());
  if (auto s = read_records(reader, counts[2], m.authorities); !s) return fail(s.error());
  if (auto s = read_records(reader, counts[3], m.additionals); !s) return fail(s.error());
  if (reader.left() != 0) return malformed("bytes after the last record");
  return m;
}

Result<std::vector<std::uint8_t>> encode(const Message& message) {
  for (std::size_t n :
       {message.questions.size(), message.answers.size(), message.authorities.size(), message.additionals.size()}) {
    if (n > 0xFFFF) return unencodable("more than 65535 entries in a section");
  }
  std::vector<std::uint8_t> out;
  put16(out, message.id);
  put16(out, message.flags);
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.answers.size()));
  put16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const Question& q : message.questions) {
    if (auto s = put_name(out, q.name); !s) return fail(s.error());
    put16(out, q.type);
    put16(out, static_cast<std::uint16_t>(q.klass | (q.unicast_response ? kTopBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    if (auto s = put_records(out, *section); !s) return fail(s.error());
  }
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.ends_with('.')) a.remove_suffix(1);
  if (b.ends_with('.')) b.remove_suffix(1);
  return text::equals_ascii_nocase(a, b);
}

}  // namespace zv::ice::mdns
