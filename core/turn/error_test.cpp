#include "core/turn/error.hpp"

#include <gtest/gtest.h>

namespace zv::turn {
namespace {

TEST(TurnError, RendersTextDebugAndSource) {
  struct Case {
    Error error;
    std::string text;
    std::string debug;
    std::optional<std::string> source;
  } cases[] = {
      {ErrorKind::ErrInvalidChannelNumber, "channel number not in [0x4000, 0x7FFF]", "ErrInvalidChannelNumber",
       std::nullopt},
      {ErrorKind::ErrAllRetransmissionsFailed, "all retransmissions failed", "ErrAllRetransmissionsFailed",
       std::nullopt},
      {ErrorKind::ErrBadChannelDataLength, "channelData length != len(Data)", "ErrBadChannelDataLength", std::nullopt},
      {Error::other("plain words"), "plain words", "Other(\"plain words\")", std::nullopt},
      {Error::io(net::IoError{net::IoErrorKind::TimedOut, "timed out"}), "io error: timed out", "Io(timed out)",
       "timed out"},
      {Error::util(net::IoError{net::IoErrorKind::Other, "send failed"}), "send failed", "Util(send failed)",
       "send failed"},
      {Error::parse_ip("bad"), "parse addr: bad", "ParseIp(\"bad\")", "bad"},
      {Error::stun(stun::Error{stun::ErrorKind::ErrAttributeNotFound, "NONCE"}), "attribute not found: NONCE",
       "Stun(attribute not found: NONCE)", "attribute not found: NONCE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.source(), c.source) << c.text;
  }
}

TEST(TurnError, IoErrorsCompareByKind) {
  EXPECT_EQ((net::IoError{net::IoErrorKind::Other, "a"}), (net::IoError{net::IoErrorKind::Other, "b"}));
  EXPECT_NE((net::IoError{net::IoErrorKind::Other, "a"}), (net::IoError{net::IoErrorKind::TimedOut, "a"}));
}

}  // namespace
}  // namespace zv::turn
