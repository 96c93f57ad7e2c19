#include <gtest/gtest.h>

#include "core/ice/error.hpp"

namespace zv::ice {
namespace {

TEST(IceError, PlainKindsHaveTheirTagsNamesAndTexts) {
  struct Case {
    ErrorKind kind;
    std::uint8_t tag;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {ErrorKind::ErrUnknownType, 0, "ErrUnknownType", "Unknown type"},
      {ErrorKind::ErrPort, 5, "ErrPort", "invalid port number"},
      {ErrorKind::ErrClosed, 9, "ErrClosed", "the agent is closed"},
      {ErrorKind::ErrInvalidMulticastDnshostName, 28, "ErrInvalidMulticastDnshostName",
       "invalid mDNS HostName, must end with .local and can only contain a single '.'"},
      {ErrorKind::ErrWriting, 44, "ErrWriting", "error writing to"},
      {ErrorKind::ErrUrlParse, 54, "ErrUrlParse", "relative URL without a base"},
      {ErrorKind::ErrCandidateIpNotFound, 55, "ErrCandidateIpNotFound", "Candidate IP could not be found"},
  };
  for (const Case& c : cases) {
    const Error e(c.kind);
    EXPECT_EQ(e.tag(), c.tag) << c.name;
    EXPECT_EQ(e.debug(), c.name);
    EXPECT_EQ(e.text(), c.text);
    EXPECT_FALSE(e.source());
  }
  EXPECT_EQ(Error::other("x").tag(), 64);
}

TEST(IceError, WrappingKindsShowTheWrappedText) {
  const auto refused = Error::io(std::make_error_code(std::errc::connection_refused));
  EXPECT_EQ(refused.text(), "io error: " + std::make_error_code(std::errc::connection_refused).message());
  EXPECT_EQ(refused.tag(), 58);
  const stun::Error stun_error{stun::ErrorKind::ErrAttributeNotFound, "USERNAME"};
  struct Case {
    Error error;
    std::string text;
    std::optional<std::string> source;
  };
  const Case cases[] = {
      {Error::parse_int(ParseIntKind::InvalidDigit), "parse int: invalid digit found in string",
       "invalid digit found in string"},
      {Error::parse_ip("invalid IP address syntax"), "parse addr: invalid IP address syntax", "invalid IP address syntax"},
      {Error::stun(stun_error), stun_error.text(), stun_error.text()},
      {Error::turn("Allocate error response (error 401: Unauthorized)"),
       "Allocate error response (error 401: Unauthorized)", "Allocate error response (error 401: Unauthorized)"},
      {Error::util("buffer: closed"), "buffer: closed", "buffer: closed"},
      {Error::other("free text"), "free text", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.source(), c.source) << c.text;
  }
  EXPECT_EQ(Error::parse_int(ParseIntKind::PosOverflow).debug(), "ParseInt(PosOverflow)");
  EXPECT_EQ(Error::other("x").debug(), "Other(\"x\")");
}

TEST(IceError, IoErrorsCompareByKindOnly) {
  const auto code = std::make_error_code(std::errc::connection_refused);
  EXPECT_EQ(Error::io(IoError{code, "one"}), Error::io(IoError{code, "two"}));
  EXPECT_NE(Error::io(IoError{code, "one"}), Error::io(IoError{std::make_error_code(std::errc::timed_out), "one"}));
  EXPECT_NE(Error(ErrorKind::ErrClosed), Error(ErrorKind::ErrPort));
  EXPECT_NE(Error::other("a"), Error::other("b"));
}

}  // namespace
}  // namespace zv::ice
