#pragma once
// The compact JSON writer under every record of the core: no white space outside strings, strings escaped
// as JSON requires and no further (quotation mark, reverse solidus and control characters only; "/" and
// non-ASCII text go out as their UTF-8 bytes), integers in plain decimal. Writing cannot fail.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/runtime/uuid.hpp"

namespace zv::messages::json {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member's key; its value follows.
  void key(std::string_view k);

  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void unsigned_integer(std::uint64_t v);
  void signed_integer(std::int64_t v);
  // A finite number in its shortest round-trip form, always with a fraction or an exponent (40 is written
  // 40.0); a value that is not finite has no JSON form and is written as null.
  void floating(double v);
  void uuid(const Uuid& id);  // lower-case hyphenated
  // A string of the base64 text of `bytes`, encoded straight into the output.
  void base64(std::span<const std::uint8_t> bytes);

 private:
  void separate();

  std::string& out_;
  bool need_comma_ = false;
};

// Appends `s` as a JSON string, quotation marks included.
void append_escaped(std::string& out, std::string_view s);

}  // namespace zv::messages::json
