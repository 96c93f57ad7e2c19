#include "core/messages/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace zv::messages::json {
namespace {

// The escape of each byte below 0x20 and of '"' and '\'; empty for bytes written as they are.
constexpr auto kEscapes = [] {
  std::array<std::string_view, 256> t{};
  constexpr std::string_view kControls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c) t[c] = kControls[c];
  t['"'] = "\\\"";
  t['\\'] = "\\\\";
  return t;
}();

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::string_view esc = kEscapes[static_cast<unsigned char>(s[i])];
    if (esc.empty()) continue;
    out.append(s.data() + run, i - run);
    out.append(esc);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void Writer::separate() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void Writer::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  append_escaped(out_, k);
  out_.push_back(':');
  need_comma_ = false;
}

void Writer::string(std::string_view s) {
  separate();
  append_escaped(out_, s);
}

void Writer::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}

void Writer::null() {
  separate();
  out_.append("null");
}

void Writer::unsigned_integer(std::uint64_t v) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::signed_integer(std::int64_t v) {
  separate();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::floating(double v) {
  if (!std::isfinite(v)) return null();
  separate();
  char buf[32];
  const std::string_view text(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  out_.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out_.append(".0");
}

void Writer::uuid(const Uuid& id) {
  separate();
  out_.push_back('"');
  out_.append(id.to_string());
  out_.push_back('"');
}

}  // namespace zv::messages::json
