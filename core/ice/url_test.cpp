#include <gtest/gtest.h>

#include "core/ice/url.hpp"

namespace zv::ice {
namespace {

TEST(Url, ParsesServerUrls) {
  struct Case {
    const char* text;
    SchemeType scheme;
    const char* host;
    std::uint16_t port;
    ProtoType proto;
    const char* written;
  };
  const Case cases[] = {
      {"stun:192.0.2.7", SchemeType::Stun, "192.0.2.7", 3478, ProtoType::Udp, "stun:192.0.2.7:3478"},
      {"stuns:192.0.2.7", SchemeType::Stuns, "192.0.2.7", 5349, ProtoType::Tcp, "stuns:192.0.2.7:5349"},
      {"turns:host", SchemeType::Turns, "host", 5349, ProtoType::Tcp, "turns:host:5349?transport=tcp"},
      {"turn:192.0.2.7:443?transport=tcp", SchemeType::Turn, "192.0.2.7", 443, ProtoType::Tcp,
       "turn:192.0.2.7:443?transport=tcp"},
      {"turn:host:3479?transport=udp", SchemeType::Turn, "host", 3479, ProtoType::Udp,
       "turn:host:3479?transport=udp"},
      {"turn:host?transport=u%64p&&", SchemeType::Turn, "host", 3478, ProtoType::Udp, "turn:host:3478?transport=udp"},
      {"stun:host?", SchemeType::Stun, "host", 3478, ProtoType::Udp, "stun:host:3478"},
      {"stun:host:0", SchemeType::Stun, "host", 0, ProtoType::Udp, "stun:host:0"},
      {"turn:[2001:db8::1]:3478", SchemeType::Turn, "2001:db8::1", 3478, ProtoType::Udp,
       "turn:[2001:db8::1]:3478?transport=udp"},
      {"TURN:host", SchemeType::Turn, "host", 3478, ProtoType::Udp, "turn:host:3478?transport=udp"},
      {"stun:%20host", SchemeType::Stun, "host", 3478, ProtoType::Udp, "stun:host:3478"},
      {"stun:host?#a=b&c=d", SchemeType::Stun, "host", 3478, ProtoType::Udp, "stun:host:3478"},
      {"turn:host?transport=tcp#x=1", SchemeType::Turn, "host", 3478, ProtoType::Tcp, "turn:host:3478?transport=tcp"},
      {"turn:host?trans%70ort=%74cp", SchemeType::Turn, "host", 3478, ProtoType::Tcp, "turn:host:3478?transport=tcp"},
  };
  for (const Case& c : cases) {
    const auto url = Url::parse_url(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error().text();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->proto, c.proto) << c.text;
    EXPECT_TRUE(url->username.empty() && url->password.empty());
    EXPECT_EQ(url->text(), c.written);
    EXPECT_EQ(Url::parse_url(url->text()), url) << c.written;
  }
}

TEST(Url, RefusesBadUrlsInOrder) {
  struct Case {
    const char* text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"stun://host", ErrorKind::ErrInvalidUrl},
      {"turn:host//x", ErrorKind::ErrInvalidUrl},
      {"hoststring", ErrorKind::ErrSchemeType},
      {"host:3478", ErrorKind::ErrSchemeType},
      {"web:192.0.2.7", ErrorKind::ErrSchemeType},
      {"web:", ErrorKind::ErrHost},  // the host step comes before the scheme's verdict
      {"stun:", ErrorKind::ErrHost},
      {"stun:192.0.2.7:70000", ErrorKind::ParseUrl},
      {"stun:[2001:db8::1", ErrorKind::ParseUrl},
      {"stun:host:12a", ErrorKind::ParseUrl},
      {"stun:192.0.2.7?transport=udp", ErrorKind::ErrStunQuery},
      {"stuns:host?x", ErrorKind::ErrStunQuery},
      {"turn:192.0.2.7?transport=udp&x=1", ErrorKind::ErrInvalidQuery},
      {"turn:host?transport=udp&transport=tcp", ErrorKind::ErrInvalidQuery},
      {"turn:192.0.2.7?proto=udp", ErrorKind::ErrInvalidQuery},
      {"turn:192.0.2.7:443?transport=TCP", ErrorKind::ErrProtoType},
      {"turns:host?transport=", ErrorKind::ErrProtoType},
      {"turns:host?transport=tc%2", ErrorKind::ParseUrl},
      {"turn:host?transport=udp+", ErrorKind::ErrProtoType},
  };
  for (const Case& c : cases) {
    const auto url = Url::parse_url(c.text);
    ASSERT_FALSE(url) << c.text;
    EXPECT_EQ(url.error().kind(), c.kind) << c.text << ": " << url.error().text();
  }
}

TEST(Url, ProtoWordsAreExact) {
  EXPECT_EQ(proto_type_from("udp"), ProtoType::Udp);
  EXPECT_EQ(proto_type_from("tcp"), ProtoType::Tcp);
  EXPECT_EQ(proto_type_from("UDP"), ProtoType::Unknown);
  EXPECT_EQ(proto_type_from("udp "), ProtoType::Unknown);
  EXPECT_EQ(proto_type_from(""), ProtoType::Unknown);
}

}  // namespace
}  // namespace zv::ice
