#pragma once
// Record descriptors: a record is written and read by one engine from the list of its fields, instead of a
// hand-written toJson and fromJson each.
//
// A type takes part by declaring, in its own namespace, a constexpr function `jsonDescriptor(json::Tag<T>)` that
// returns `record<T>(fields...)` (found by argument-dependent lookup), each field one of
//
//   field("key", &T::member)       required; for a std::optional member: absent or null is none, and none is
//                                  left out when written
//   defaulted("key", &T::member)   absent or null keeps the member's default; always written
//
// Member types: those of decodeValue (bool, QString, QByteArray as UTF-8 text, double, the integer types,
// std::vector<U>, described records), and std::optional of them.
//
// Example:
//
//   struct Pane {
//     QString title;
//     std::optional<std::uint32_t> id;
//     bool pinned = true;
//   };
//   constexpr auto jsonDescriptor(support::json::Tag<Pane>) {
//     using namespace support::json;
//     return record<Pane>(field("title", &Pane::title), field("id", &Pane::id), defaulted("pinned", &Pane::pinned));
//   }
//
//   serialize(toJson(Pane{"a", std::nullopt, false})) == R"({"title":"a","pinned":false})"
//   decode<Pane>(R"({"id":7,"title":"b"})")           -> Pane{"b", 7, true}
//
// Written in the order of the fields. Read with ObjectReader's rules: keys in any order, unknown keys ignored, a
// required key missing or null, a value of the wrong kind or out of its integer range refuse the whole record.
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "app/support/json.hpp"

namespace zv::app::support::json {

template <class Owner, class Member>
struct Field {
  std::string_view key;
  Member Owner::*member;
  bool defaulted;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member, false};
}

template <class Owner, class Member>
constexpr Field<Owner, Member> defaulted(std::string_view key, Member Owner::*member) {
  return {key, member, true};
}

template <class T, class... Fields>
struct RecordDescriptor {
  std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr RecordDescriptor<T, Fields...> record(Fields... fields) {
  return {{fields...}};
}

template <Described T>
boost::json::object toJson(const T& value);

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class T>
boost::json::value encodeValue(const T& v) {
  if constexpr (std::is_same_v<T, QString>) {
    return toJsonString(v);
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    return view(v);
  } else if constexpr (IsVector<T>::value) {
    boost::json::array a;
    a.reserve(v.size());
    for (const auto& item : v) a.push_back(encodeValue(item));
    return a;
  } else if constexpr (Described<T>) {
    return toJson(v);
  } else {
    static_assert(std::is_arithmetic_v<T>, "no JSON encoding for this type");
    return v;
  }
}

template <class T, class Owner, class Member>
void readField(ObjectReader& r, T& out, const Field<Owner, Member>& f) {
  Member& m = out.*(f.member);
  if constexpr (IsOptional<Member>::value) {
    m = r.optional<typename Member::value_type>(f.key);
  } else if (f.defaulted) {
    if (auto v = r.optional<Member>(f.key)) m = std::move(*v);
  } else {
    m = r.required<Member>(f.key);
  }
}

}  // namespace detail

// The JSON object of a described record.
template <Described T>
boost::json::object toJson(const T& value) {
  constexpr auto d = jsonDescriptor(Tag<T>{});
  boost::json::object o;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& m = value.*(f.member);
              if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(m)>>::value) {
                if (m) o[f.key] = detail::encodeValue(*m);
              } else {
                o[f.key] = detail::encodeValue(m);
              }
            }(),
            ...);
      },
      d.fields);
  return o;
}

// The compact JSON text of a described record.
template <Described T>
QByteArray encode(const T& value) {
  return serialize(toJson(value));
}

template <Described T>
std::optional<T> decodeRecord(const boost::json::value& v) {
  constexpr auto d = jsonDescriptor(Tag<T>{});
  ObjectReader r(v);
  T out{};
  std::apply([&](const auto&... f) { (detail::readField(r, out, f), ...); }, d.fields);
  return r.result(std::move(out));
}

}  // namespace zv::app::support::json
