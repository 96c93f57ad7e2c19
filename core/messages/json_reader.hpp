#pragma once
// The strict pull reader under every JSON record of the core. It walks the text once, token by token, and
// never builds a tree: record readers (json_record.hpp) ask it for the next key or value of the kind they
// expect. The first fault stops it; the fault's text and where reading stopped make up the error.
//
// Fault texts follow one template, "{reason} at line {line} column {column}": lines count from 1, the column
// is the number of bytes of that line read up to the point where reading stopped (for a misplaced byte, the
// byte itself counts as read; for a value of the wrong kind or range, the whole value).
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/messages/base64_bytes.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::messages::json {

// Arrays and objects nest at most this deep, the outermost counting as level 1; the next level is refused
// with "recursion limit exceeded", also inside values that a record skips.
inline constexpr int kMaxDepth = 127;

// A reading fault: its reason ("missing field `type`") and where reading stopped.
struct ReadError {
  std::string reason;
  std::size_t line = 1;
  std::size_t column = 0;

  // "{reason} at line {line} column {column}".
  std::string message() const;
  zv::Error to_error() const { return zv::Error{message()}; }
};

// What a value of the wrong kind was expected to be, as error texts name it: a prefix and a name
// ("struct " "DeviceInfo", "u16", "a string").
struct Expected {
  std::string_view prefix;
  std::string_view name = {};
};

class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // ---- Values. Each skips leading white space, reads one value of its kind and returns true, or records
  // the fault and returns false. A value of another kind is refused with "invalid type: {found}, expected
  // {expected}".
  bool read_bool(bool& out);
  bool read_string(std::string& out);
  // An integer without fraction or exponent within [0, max] ("invalid value: integer `70000`, expected u16").
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type_name);
  bool read_signed(std::int64_t& out, std::string_view type_name);
  bool read_uuid(Uuid& out);
  // A string, decoded as Base64Bytes describes (text that does not decode is no fault).
  bool read_base64(Base64Bytes& out);
  // A plain-value enumeration: one of `texts` as a string, or an object whose only key is one of them with
  // null or an empty object as its value. `index` is the position of the text in `texts`.
  bool read_enum(std::span<const std::string_view> texts, std::size_t& index);
  // 1 after consuming a null, 0 when the next value is something else (nothing consumed), -1 on a fault.
  int take_null();
  // Skips one well-formed value of any kind, iteratively, under the depth limit.
  bool skip_value();

  // ---- Containers. begin_* consumes the opening bracket (or refuses another kind of value); next_* then
  // yields 1 for each member or element, 0 after consuming the closing bracket, and -1 on a fault. `first`
  // starts true and is kept by the caller. A member's key stays valid until the next call.
  bool begin_object(Expected expected);
  int next_member(bool& first, std::string_view& key);
  bool begin_array(Expected expected);
  int next_element(bool& first);

  // ---- Message families. A family's object may hold its tag anywhere among its keys, and a syntax fault
  // anywhere in the object is reported before any fault of a field. Right after begin_object:
  // find_tag scans forward to the first key `tag_key`, checks its value against `tags` and leaves the reader
  // after that value; unless the tag was the first member (`first`), the caller rewinds (to mark()); then it
  // reads the members as the variant's fields, skipping the tag key once. When reading the fields fails on a field, finish_family_fault() scans the whole object
  // for a syntax fault or a second tag (which win) and otherwise moves the field fault to the object's end.
  bool find_tag(std::string_view tag_key, std::span<const std::string_view> tags, std::size_t& index, bool& first);
  struct Mark {
    const char* at;
    int depth;
  };
  Mark mark() const { return {cur_, depth_}; }
  void rewind(Mark m) { cur_ = m.at, depth_ = m.depth; }
  void finish_family_fault(Mark object_body, std::string_view tag_key);

  // ---- Faults raised by record readers.
  bool fail_duplicate_field(std::string_view key, bool is_tag);  // at the end of the key just read
  bool fail_missing_field(std::string_view key);                  // where the reader stands (after '}')

  // After the value: only white space may follow ("trailing characters").
  bool finish();

  bool failed() const { return failed_; }
  ReadError error() const;

 private:
  struct Number {
    enum Kind : std::uint8_t { kUnsigned, kNegative, kFloat } kind = kUnsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0;
  };

  // Skips white space; the next byte, or -1 at the end of the text.
  int peek_token() {
    while (cur_ < end_ && (*cur_ == ' ' || *cur_ == '\n' || *cur_ == '\t' || *cur_ == '\r')) ++cur_;
    return cur_ < end_ ? static_cast<unsigned char>(*cur_) : -1;
  }
  bool syntax_error(std::string reason, const char* at);
  bool field_error(std::string reason, const char* at);
  bool fail_type(Expected expected);
  bool enter(const char* bracket);
  bool expect_literal(std::string_view rest);
  bool read_key(std::string_view& key);  // a member's key and its colon
  bool read_colon();
  // Between the items of the open container: 1 after a ',', 0 after the closing bracket, -1 on a fault.
  int separator(bool object);
  // Before the first item: 0 after the closing bracket of an empty container, 1 when an item follows.
  int first_item(bool object);
  // Checks the string whose opening quote is at cur_ and steps over it. With `buf`, `text` is its content: a view
  // of the input when it has no escape, else of `buf`, which then holds it unescaped.
  bool scan_string(std::string* buf, std::string_view* text);
  // Checks a \u escape (or refuses another one), steps over it and gives the code point it stands for.
  bool read_escape(const char*& p, std::uint32_t& code_point);
  bool scan_number(Number* out);
  // After '{': skips the members up to and including '}', refusing a second key `tag_key`.
  bool skip_object_body(std::string_view tag_key);

  const char* begin_;
  const char* cur_;
  const char* end_;
  int depth_ = 0;
  std::bitset<kMaxDepth + 1> is_object_;  // kind of the open container at each depth, for skipping
  const char* key_end_ = nullptr;
  std::string key_buf_;
  std::string scratch_;

  bool failed_ = false;
  bool fault_is_field_ = false;
  std::string fault_reason_;
  const char* fault_at_ = nullptr;
};

}  // namespace zv::messages::json
