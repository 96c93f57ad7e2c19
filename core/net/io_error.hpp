#pragma once
// The failures of the socket layer: a kind that callers tell apart and a text.
#include <cstdint>
#include <expected>
#include <string>

namespace zv::net {

// Kinds of the socket layer's I/O errors that callers tell apart.
enum class IoErrorKind : std::uint8_t { Other, ConnectionAborted, InvalidInput, InvalidData, TimedOut, AddrParse };

// A failure of a datagram connection: a kind and a text.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string text;

  // Two I/O errors are equal when their kinds are, whatever their texts.
  friend bool operator==(const IoError& a, const IoError& b) { return a.kind == b.kind; }
};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace zv::net
