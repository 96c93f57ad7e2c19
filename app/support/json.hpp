#pragma once
// Strict typed JSON on top of Boost.JSON, for the application's records (peer-RPC records, device records).
//
// A record type is described by its fields (json_record.hpp), or, when its reading is not a record's, offers
// `static std::optional<T> fromJson(const boost::json::value&)` written with ObjectReader. Decoding follows the rules
// of a plain decoder: every required key present with its type (integers within their range; a number with a fraction
// is no integer), optional keys absent or null, unknown keys ignored.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <boost/json/value.hpp>

namespace zv::app::support::json {

// One JSON text parsed, or none when it is not JSON.
std::optional<boost::json::value> parse(QByteArrayView text);
// Compact JSON text (UTF-8).
QByteArray serialize(const boost::json::value& value);

inline boost::json::string_view view(const QByteArray& utf8) { return {utf8.constData(), static_cast<std::size_t>(utf8.size())}; }
boost::json::string toJsonString(const QString& text);
QString toQString(const boost::json::string& text);

// Decoding of one value into T: bool, QString, QByteArray (a text as UTF-8), double, the integer types,
// std::vector<U>, or a record type.
template <class T>
std::optional<T> decodeValue(const boost::json::value& v);

template <class T>
concept Record = requires(const boost::json::value& v) {
  { T::fromJson(v) } -> std::same_as<std::optional<T>>;
};

// A record described by its fields (json_record.hpp, which a user of one includes).
template <class T>
struct Tag {};
template <class T>
concept Described = requires {
  jsonDescriptor(Tag<T>{});
};
template <Described T>
std::optional<T> decodeRecord(const boost::json::value& v);

template <class T>
struct IsVector : std::false_type {};
template <class U>
struct IsVector<std::vector<U>> : std::true_type {};

template <class T>
std::optional<T> decodeValue(const boost::json::value& v) {
  if constexpr (std::is_same_v<T, bool>) {
    if (const bool* b = v.if_bool()) return *b;
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, QString>) {
    if (const auto* s = v.if_string()) return toQString(*s);
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    // A text kept as its UTF-8 bytes: Base64 payloads, read without a detour through UTF-16.
    if (const auto* s = v.if_string()) return QByteArray(s->data(), static_cast<qsizetype>(s->size()));
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.is_number()) return v.to_number<double>();
    return std::nullopt;
  } else if constexpr (std::is_integral_v<T>) {
    if (const auto* i = v.if_int64()) {
      if (std::in_range<T>(*i)) return static_cast<T>(*i);
    } else if (const auto* u = v.if_uint64()) {
      if (std::in_range<T>(*u)) return static_cast<T>(*u);
    } else if (const auto* d = v.if_double()) {
      // An integral double (5.0) counts as an integer; 5.5 does not.
      if (*d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          *d <= static_cast<double>(std::numeric_limits<T>::max()) && static_cast<double>(static_cast<T>(*d)) == *d) {
        return static_cast<T>(*d);
      }
    }
    return std::nullopt;
  } else if constexpr (IsVector<T>::value) {
    const auto* a = v.if_array();
    if (!a) return std::nullopt;
    T out;
    out.reserve(a->size());
    for (const auto& item : *a) {
      auto decoded = decodeValue<typename T::value_type>(item);
      if (!decoded) return std::nullopt;
      out.push_back(std::move(*decoded));
    }
    return out;
  } else if constexpr (Described<T>) {
    return decodeRecord<T>(v);
  } else {
    static_assert(Record<T>, "no JSON decoding for this type");
    return T::fromJson(v);
  }
}

// Reads the members of one JSON object; the first failure sticks, and the record is then dropped.
class ObjectReader {
 public:
  explicit ObjectReader(const boost::json::value& v) : object_(v.if_object()) {}

  template <class T>
  T required(std::string_view key) {
    const boost::json::value* v = find(key);
    if (!v || v->is_null()) {
      ok_ = false;
      return T{};
    }
    auto decoded = decodeValue<T>(*v);
    if (!decoded) {
      ok_ = false;
      return T{};
    }
    return std::move(*decoded);
  }

  template <class T>
  std::optional<T> optional(std::string_view key) {
    const boost::json::value* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    auto decoded = decodeValue<T>(*v);
    if (!decoded) ok_ = false;
    return decoded;
  }

  bool ok() const { return ok_ && object_; }
  // The record, when every member read so far was sound.
  template <class T>
  std::optional<T> result(T value) const {
    if (!ok()) return std::nullopt;
    return value;
  }

 private:
  const boost::json::value* find(std::string_view key) const;

  const boost::json::object* object_;
  bool ok_ = true;
};

// Decodes a JSON text into T (see decodeValue); none when it is not JSON or not a T.
template <class T>
std::optional<T> decode(QByteArrayView text) {
  auto v = parse(text);
  if (!v) return std::nullopt;
  return decodeValue<T>(*v);
}

// Sets key to value in object only when value is present (an absent optional field is left out).
template <class T>
void putOptional(boost::json::object& object, std::string_view key, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<T, QString>) {
    object[key] = toJsonString(*value);
  } else {
    object[key] = *value;
  }
}

}  // namespace zv::app::support::json
