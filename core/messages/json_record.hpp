#pragma once
// Record descriptors: every JSON record of the core is written and read by one engine, and adding a record
// is a matter of describing its fields.
//
// A type takes part by declaring, in its own namespace, a constexpr function `json_descriptor(json::Tag<T>)`
// that returns one of three descriptors (found by argument-dependent lookup):
//
//   record<T>(type name, fields...)     a plain record: one key per field, written in this order
//   enumeration<E>(type name, texts...) a plain-value enum: E's values 0, 1, ... are the texts, in order
//   family<V>(type name, tag key, tags...)
//                                       a message family, V a std::variant of described records whose
//                                       alternatives, in order, are named by the tags
//
// and each field is one of
//
//   field("key", &T::member)            required; for std::optional members: missing or null is none
//   defaulted("key", &T::member)        a missing key keeps the member's default; null is still refused
//
// Member types: bool, std::uint8_t/16/32/64, std::int64_t, std::string, zv::Uuid, Base64Bytes,
// std::optional<U>, std::vector<U>, std::map<std::string, std::string> (last repeated key wins), and described
// types; and, in records that are only written, std::string_view (a text written without a copy of it).
//
// Example:
//
//   namespace zv::demo {
//   enum class Shade : std::uint8_t { light, dark };
//   struct Theme {
//     std::string name;
//     Shade shade{};
//     std::optional<std::uint16_t> contrast;
//     std::string note;
//   };
//   constexpr auto json_descriptor(messages::json::Tag<Shade>) {
//     return messages::json::enumeration<Shade>("Shade", "light", "dark");
//   }
//   constexpr auto json_descriptor(messages::json::Tag<Theme>) {
//     using namespace messages::json;
//     return record<Theme>("Theme", field("name", &Theme::name), field("shade", &Theme::shade),
//                          field("contrast", &Theme::contrast), defaulted("note", &Theme::note));
//   }
//   }  // namespace zv::demo
//
//   json::encode(Theme{"x", Shade::dark, std::nullopt, ""})
//       == R"({"name":"x","shade":"dark","contrast":null,"note":""})"
//   json::decode<Theme>(R"({"shade":"light","name":"y","contrast":7})")  -> Theme{"y", light, 7, ""}
//
// Writing: compact, a family's tag first, then every field in declaration order (none as null). Reading:
// keys in any order, matched exactly; unknown keys skipped whatever they hold; a known key given twice,
// a missing required key, null where no optional is, a value of the wrong kind or out of its integer range
// are refused with the texts of json_reader.hpp. A value is read whole or not at all.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/messages/json_reader.hpp"
#include "core/messages/json_writer.hpp"
#include "core/runtime/error.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::messages::json {

template <class T>
struct Tag {};

enum class Presence : std::uint8_t { required, defaulted };

template <class Owner, class Member>
struct Field {
  std::string_view key;
  Member Owner::*member;
  Presence presence;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, Presence::required};
}

template <class Owner, class Member>
constexpr Field<Owner, Member> defaulted(std::string_view key, Member Owner::*member) {
  return {key, member, Presence::defaulted};
}

template <class T, class... Fields>
struct RecordDescriptor {
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr RecordDescriptor<T, Fields...> record(std::string_view name, Fields... fields) {
  static_assert(sizeof...(Fields) <= 64, "a record has at most 64 fields");
  return {name, {fields...}};
}

template <class E, std::size_t N>
struct EnumDescriptor {
  std::string_view name;
  std::array<std::string_view, N> texts;
};

template <class E, class... Texts>
constexpr EnumDescriptor<E, sizeof...(Texts)> enumeration(std::string_view name, Texts... texts) {
  static_assert(std::is_enum_v<E>);
  return {name, {std::string_view(texts)...}};
}

template <class V, std::size_t N>
struct FamilyDescriptor {
  std::string_view name;
  std::string_view tag_key;
  std::array<std::string_view, N> tags;
};

template <class V, class... Tags>
constexpr FamilyDescriptor<V, sizeof...(Tags)> family(std::string_view name, std::string_view tag_key, Tags... tags) {
  static_assert(std::variant_size_v<V> == sizeof...(Tags), "one tag per alternative");
  return {name, tag_key, {std::string_view(tags)...}};
}

template <class T>
concept Described = requires { json_descriptor(Tag<T>{}); };

template <Described T>
inline constexpr auto descriptor_of = json_descriptor(Tag<T>{});

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};
template <class D>
struct IsRecord : std::false_type {};
template <class T, class... F>
struct IsRecord<RecordDescriptor<T, F...>> : std::true_type {};
template <class D>
struct IsEnum : std::false_type {};
template <class E, std::size_t N>
struct IsEnum<EnumDescriptor<E, N>> : std::true_type {};
template <class D>
struct IsFamily : std::false_type {};
template <class V, std::size_t N>
struct IsFamily<FamilyDescriptor<V, N>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
}

template <class T>
constexpr bool kIsInteger = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                            std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> ||
                            std::is_same_v<T, std::int64_t>;

using TextMap = std::map<std::string, std::string>;

// Key equality without a library call: keys are short, and this runs for every member read.
inline bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <class T>
bool read_value(Reader& r, T& out);
template <class T>
void write_value(Writer& w, const T& v);

// Reads the members of a record whose '{' is consumed. `tag_key` (families only) is skipped once; with
// `after_tag` the reader stands after the tag, the object's first member.
template <class T, class... F>
bool read_members(Reader& r, T& out, const RecordDescriptor<T, F...>& d, std::string_view tag_key,
                  bool after_tag = false) {
  constexpr std::size_t n = sizeof...(F);
  std::uint64_t seen = 0;
  bool first = !after_tag;
  bool tag_seen = after_tag;
  std::string_view key;
  const auto keys = std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, d.fields);
  std::size_t expected = 0;  // writers send the keys in declaration order: try the next one first
  for (;;) {
    const int s = r.next_member(first, key);
    if (s < 0) return false;
    if (s == 0) break;
    std::size_t index = expected;
    if (index >= n || !same_key(keys[index], key)) {
      index = 0;
      while (index < n && !same_key(keys[index], key)) ++index;
    }
    expected = index + 1;
    if (index == n) {
      if (!tag_key.empty() && key == tag_key) {
        if (tag_seen) return r.fail_duplicate_field(key, true);
        tag_seen = true;
      }
      if (!r.skip_value()) return false;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (seen & bit) return r.fail_duplicate_field(key, false);
    seen |= bit;
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((index == I ? (ok = read_value(r, out.*(std::get<I>(d.fields).member)), true) : false) || ...);
    }(std::make_index_sequence<n>{});
    if (!ok) return false;
  }
  bool complete = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((((seen >> I) & 1) == 0 && std::get<I>(d.fields).presence == Presence::required &&
                    !IsOptional<std::remove_cvref_t<decltype(out.*(std::get<I>(d.fields).member))>>::value
                ? (complete = r.fail_missing_field(std::get<I>(d.fields).key), true)
                : false) ||
           ...);
  }(std::make_index_sequence<n>{});
  return complete;
}

template <class V, std::size_t N>
bool read_family(Reader& r, V& out, const FamilyDescriptor<V, N>& d) {
  if (!r.begin_object({"internally tagged enum ", d.name})) return false;
  const Reader::Mark body = r.mark();
  std::size_t index = 0;
  bool tag_first = false;
  if (!r.find_tag(d.tag_key, d.tags, index, tag_first)) return false;
  if (!tag_first) r.rewind(body);
  bool ok = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((index == I ? (ok = read_members(r, out.template emplace<I>(),
                                            descriptor_of<std::variant_alternative_t<I, V>>, d.tag_key, tag_first),
                          true)
                       : false) ||
           ...);
  }(std::make_index_sequence<N>{});
  if (!ok) r.finish_family_fault(body, d.tag_key);
  return ok;
}

template <class T>
bool read_value(Reader& r, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return r.read_bool(out);
  } else if constexpr (kIsInteger<T> && std::is_signed_v<T>) {
    return r.read_signed(out, integer_name<T>());
  } else if constexpr (kIsInteger<T>) {
    std::uint64_t v = 0;
    if (!r.read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>())) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return r.read_string(out);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    static_assert(sizeof(T) == 0, "a view is only written: read a text into std::string");
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return r.read_uuid(out);
  } else if constexpr (std::is_same_v<T, Base64Bytes>) {
    return r.read_base64(out);
  } else if constexpr (IsOptional<T>::value) {
    const int null = r.take_null();
    if (null != 0) return null > 0;
    return read_value(r, out.emplace());
  } else if constexpr (IsVector<T>::value) {
    if (!r.begin_array({"a sequence"})) return false;
    bool first = true;
    for (;;) {
      const int s = r.next_element(first);
      if (s <= 0) return s == 0;
      if (!read_value(r, out.emplace_back())) return false;
    }
  } else if constexpr (std::is_same_v<T, TextMap>) {
    if (!r.begin_object({"a map"})) return false;
    bool first = true;
    std::string_view key;
    std::string value;
    for (;;) {
      const int s = r.next_member(first, key);
      if (s <= 0) return s == 0;
      std::string k(key);
      if (!r.read_string(value)) return false;
      out.insert_or_assign(std::move(k), std::move(value));
    }
  } else {
    constexpr auto& d = descriptor_of<T>;
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (IsRecord<D>::value) {
      return r.begin_object({"struct ", d.name}) && read_members(r, out, d, {});
    } else if constexpr (IsEnum<D>::value) {
      std::size_t index = 0;
      if (!r.read_enum(d.texts, index)) return false;
      out = static_cast<T>(index);
      return true;
    } else {
      static_assert(IsFamily<D>::value);
      return read_family(r, out, d);
    }
  }
}

template <class T, class... F>
void write_members(Writer& w, const T& v, const RecordDescriptor<T, F...>& d) {
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key), write_value(w, v.*(f.member))), ...);
      },
      d.fields);
}

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (kIsInteger<T> && std::is_signed_v<T>) {
    w.signed_integer(v);
  } else if constexpr (kIsInteger<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    w.uuid(v);
  } else if constexpr (std::is_same_v<T, Base64Bytes>) {
    w.base64({reinterpret_cast<const std::uint8_t*>(v.bytes.data()), v.bytes.size()});
  } else if constexpr (IsOptional<T>::value) {
    if (v) {
      write_value(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (std::is_same_v<T, TextMap>) {
    w.begin_object();
    for (const auto& [k, s] : v) {
      w.key(k);
      w.string(s);
    }
    w.end_object();
  } else {
    constexpr auto& d = descriptor_of<T>;
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (IsRecord<D>::value) {
      w.begin_object();
      write_members(w, v, d);
      w.end_object();
    } else if constexpr (IsEnum<D>::value) {
      w.string(d.texts[static_cast<std::size_t>(v)]);
    } else {
      static_assert(IsFamily<D>::value);
      w.begin_object();
      w.key(d.tag_key);
      w.string(d.tags[v.index()]);
      std::visit(
          [&](const auto& alt) {
            write_members(w, alt, descriptor_of<std::remove_cvref_t<decltype(alt)>>);
          },
          v);
      w.end_object();
    }
  }
}

}  // namespace detail

// Writes `value` as the next value of `w` (inside an array, or after a key).
template <class T>
void write(Writer& w, const T& value) {
  detail::write_value(w, value);
}

// Appends the compact JSON text of `value` to `out`.
template <class T>
void encode_to(std::string& out, const T& value) {
  Writer w(out);
  write(w, value);
}

// The compact JSON text of `value`.
template <class T>
std::string encode(const T& value) {
  std::string out;
  encode_to(out, value);
  return out;
}

// Reads one whole JSON text (white space around the value allowed, nothing else) as a T.
template <class T>
std::expected<T, ReadError> decode_detailed(std::string_view text) {
  Reader r(text);
  std::expected<T, ReadError> value;
  if (detail::read_value(r, *value) && r.finish()) return value;
  return std::unexpected(r.error());
}

// As decode_detailed, with the error as "{reason} at line {line} column {column}".
template <class T>
Result<T> decode(std::string_view text) {
  Reader r(text);
  Result<T> value;
  if (detail::read_value(r, *value) && r.finish()) return value;
  return std::unexpected(r.error().to_error());
}

template <class T>
Result<T> decode(std::span<const std::uint8_t> bytes) {
  return decode<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The text of a plain-value enumeration's value, and the value of a text (exact match).
template <class E>
  requires detail::IsEnum<std::remove_cvref_t<decltype(descriptor_of<E>)>>::value
constexpr std::string_view enum_text(E value) {
  return descriptor_of<E>.texts[static_cast<std::size_t>(value)];
}

template <class E>
  requires detail::IsEnum<std::remove_cvref_t<decltype(descriptor_of<E>)>>::value
constexpr std::optional<E> enum_from_text(std::string_view text) {
  const auto& texts = descriptor_of<E>.texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace zv::messages::json
