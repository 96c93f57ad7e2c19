#pragma once
// Multicast DNS messages (RFC 6762 on the RFC 1035 wire format), as far as an ICE agent needs them: questions and
// address records (A, AAAA) for ".local" host names. Records of other types are kept as opaque data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/ice/error.hpp"

namespace zv::ice::mdns {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAaaa = 28;
inline constexpr std::uint16_t kTypeAny = 255;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kClassAny = 255;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
// The largest message a responder sends or a receiver reads (RFC 6762 section 17).
inline constexpr std::size_t kMaxMessageSize = 9000;

struct Question {
  std::string name;  // labels joined by ".", no final dot
  std::uint16_t type = kTypeA;
  std::uint16_t klass = kClassIn;  // without the unicast-response bit
  bool unicast_response = false;

  friend bool operator==(const Question&, const Question&) = default;
};

struct Record {
  std::string name;
  std::uint16_t type = kTypeA;
  std::uint16_t klass = kClassIn;  // without the cache-flush bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  std::vector<std::uint8_t> data;

  // An A record for an IPv4 address, an AAAA record for an IPv6 one, class IN with the cache-flush bit (the name
  // is ours alone).
  static Record address_record(std::string name, const boost::asio::ip::address& ip, std::uint32_t ttl);
  // The address of an A record of 4 data bytes or an AAAA record of 16; none otherwise.
  std::optional<boost::asio::ip::address> address() const;

  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & kFlagResponse) != 0; }

  friend bool operator==(const Message&, const Message&) = default;
};

// Reads one whole message. Names may use compression pointers, each pointing before itself; a name is at most 255
// bytes on the wire, a label 1 to 63 bytes without a "." or a zero byte. Every count, length and pointer is
// checked against the bytes given, and bytes after the last record are refused. Failures are Mdns errors whose
// text says what was wrong.
Result<Message> decode(std::span<const std::uint8_t> bytes);

// Writes the message without compression. Mdns error for a name with an empty label (other than the root), a
// label over 63 bytes or a name over 255 bytes, for record data over 65535 bytes, or for more than 65535 entries
// in a section.
Result<std::vector<std::uint8_t>> encode(const Message& message);

// Names compare without regard to ASCII case, as DNS compares them; one final "." is ignored.
bool same_name(std::string_view a, std::string_view b);

}  // namespace zv::ice::mdns
