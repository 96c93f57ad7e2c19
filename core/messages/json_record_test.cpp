// The record engine on small records of its own: every value kind, the record and family rules, the
// failure texts with their positions, and the depth limit.
#include "core/messages/json_record.hpp"

#include "core/messages/json_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "core/runtime/base64.hpp"

namespace zv::messages::json_test {

enum class Shade : std::uint8_t { light, dark, deep };

struct Inner {
  std::uint16_t w = 0;
};

struct Sample {
  Uuid id;
  std::string name;
  Shade shade{};
  bool on = false;
  std::uint8_t u8 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  std::optional<std::uint16_t> level;
  std::vector<std::string> tags;
  std::map<std::string, std::string> labels;
  Inner inner;
  std::string note = "preset";
};

struct Alpha {
  std::uint16_t x = 0;
  Inner inner;
};
struct Beta {
  std::string s;
  std::optional<Shade> shade;
};
using Family = std::variant<Alpha, Beta>;

constexpr auto json_descriptor(json::Tag<Shade>) { return json::enumeration<Shade>("Shade", "light", "dark", "deep"); }
constexpr auto json_descriptor(json::Tag<Inner>) { return json::record<Inner>("Inner", json::field("w", &Inner::w)); }
constexpr auto json_descriptor(json::Tag<Sample>) {
  using namespace json;
  using T = Sample;
  return record<T>("Sample", field("id", &T::id), field("name", &T::name), field("shade", &T::shade),
                   field("on", &T::on), field("u8", &T::u8), field("u32", &T::u32), field("u64", &T::u64),
                   field("i64", &T::i64), field("level", &T::level), field("tags", &T::tags),
                   field("labels", &T::labels), field("inner", &T::inner), defaulted("note", &T::note));
}
constexpr auto json_descriptor(json::Tag<Alpha>) {
  return json::record<Alpha>("Alpha", json::field("x", &Alpha::x), json::field("inner", &Alpha::inner));
}
constexpr auto json_descriptor(json::Tag<Beta>) {
  return json::record<Beta>("Beta", json::field("s", &Beta::s), json::field("shade", &Beta::shade));
}
constexpr auto json_descriptor(json::Tag<Family>) { return json::family<Family>("Family", "kind", "alpha", "beta"); }

namespace {

constexpr std::string_view kId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// A Sample whose members are given as JSON text, with `fields` replacing or adding members.
std::string sample(std::string_view fields) {
  std::string base = std::string(R"({"id":")") + std::string(kId) +
                     R"(","name":"n","shade":"dark","on":true,"u8":1,"u32":2,"u64":3,"i64":-4,"level":null,)"
                     R"("tags":[],"labels":{},"inner":{"w":5})";
  if (!fields.empty()) base += "," + std::string(fields);
  return base + "}";
}

std::string canonical(std::string_view note = "preset", std::string_view level = "null") {
  return std::string(R"({"id":")") + std::string(kId) +
         R"(","name":"n","shade":"dark","on":true,"u8":1,"u32":2,"u64":3,"i64":-4,"level":)" + std::string(level) +
         R"(,"tags":[],"labels":{},"inner":{"w":5},"note":")" + std::string(note) + "\"}";
}

TEST(JsonRecord, PlainRecordFieldRules) {
  const std::vector<Case> cases = {
      {sample(""), canonical()},
      // Keys in any order, unknown keys skipped whatever they hold, also repeated.
      {R"({"inner":{"w":5,"zz":[1,{"a":null}]},"labels":{},"tags":[],"level":null,"i64":-4,"u64":3,"u32":2,)"
       R"("u8":1,"on":true,"shade":"dark","name":"n","id":")" +
           std::string(kId) + R"(","x":{"deep":[[[]]]},"x":1e5})",
       canonical()},
      // Optional: null and absent both read as none; a value reads.
      {sample(R"("note":"given")"), canonical("given")},
      {R"({"id":")" + std::string(kId) +
           R"(","name":"n","shade":"dark","on":true,"u8":1,"u32":2,"u64":3,"i64":-4,"tags":[],"labels":{},)"
           R"("inner":{"w":5}})",
       canonical()},
      // Defaulted text refuses null.
      {sample(R"("note":null)"), "error: invalid type: null, expected a string at line 1 column 175"},
      {sample(R"("name":"m")"), "error: duplicate field `name` at line 1 column 170"},
      {R"({"id":")" + std::string(kId) + R"("})", "error: missing field `name` at line 1 column 45"},
      {sample(R"("inner":{})"), "error: duplicate field `inner` at line 1 column 171"},
      {R"({"inner":{}})", "error: missing field `w` at line 1 column 11"},
      {"null", "error: invalid type: null, expected struct Sample at line 1 column 4"},
      {"[1]", "error: invalid type: sequence, expected struct Sample at line 1 column 1"},
      {R"({"id":5})", "error: invalid type: integer `5`, expected a formatted UUID string at line 1 column 7"},
      {R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c"})",
       "error: UUID parsing failed: invalid group length in group 5: expected 12, found 11 at line 1 column 43"},
      {R"({"tags":"x"})", "error: invalid type: string \"x\", expected a sequence at line 1 column 11"},
      {R"({"tags":[1]})", "error: invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"labels":[]})", "error: invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"labels":{"a":1}})", "error: invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"({"on":1})", "error: invalid type: integer `1`, expected a boolean at line 1 column 7"},
      {R"({"on":"true"})", "error: invalid type: string \"true\", expected a boolean at line 1 column 12"},
  };
  expect_rereads<Sample>(cases);
}

TEST(JsonRecord, UuidFormsAreReadAndWrittenLowerHyphenated) {
  for (const std::string form : {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                                 "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
                                 "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    auto id = json::decode<Uuid>("\"" + form + "\"");
    ASSERT_TRUE(id) << form << ": " << id.error().message;
    EXPECT_EQ(json::encode(*id), "\"" + std::string(kId) + "\"");
  }
}

TEST(JsonRecord, IntegerBoundsAndFloats) {
  const std::vector<Case> cases = {
      {"255", "255"},
      {"256", "error: invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", "error: invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.0", "error: invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
      {"1e3", "error: invalid type: floating point `1000.0`, expected u8 at line 1 column 3"},
      {"1.5", "error: invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"\"1\"", "error: invalid type: string \"1\", expected u8 at line 1 column 3"},
      {"-0", "0"},
  };
  expect_rereads<std::uint8_t>(cases);
  const std::vector<Case> u16 = {
      {"65535", "65535"},
      {"70000", "error: invalid value: integer `70000`, expected u16 at line 1 column 5"},
  };
  expect_rereads<std::uint16_t>(u16);
  const std::vector<Case> u32 = {
      {"4294967295", "4294967295"},
      {"4294967296", "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
  };
  expect_rereads<std::uint32_t>(u32);
  const std::vector<Case> u64 = {
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616",
       "error: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"1e20", "error: invalid type: floating point `1e20`, expected u64 at line 1 column 4"},
  };
  expect_rereads<std::uint64_t>(u64);
  const std::vector<Case> i64 = {
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809",
       "error: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {"0.00001", "error: invalid type: floating point `1e-5`, expected i64 at line 1 column 7"},
      {"1e400", "error: number out of range at line 1 column 5"},
      {"true", "error: invalid type: boolean `true`, expected i64 at line 1 column 4"},
  };
  expect_rereads<std::int64_t>(i64);
}

TEST(JsonRecord, PlainEnumerationForms) {
  const std::vector<Case> cases = {
      {R"("deep")", R"("deep")"},
      {R"({"deep":null})", R"("deep")"},
      {R"({"deep":{}})", R"("deep")"},
      {R"({ "deep" : { } })", R"("deep")"},
      {R"("Deep")", "error: unknown variant `Deep`, expected one of `light`, `dark`, `deep` at line 1 column 6"},
      {R"({"deep":5})", "error: invalid type: integer `5`, expected unit at line 1 column 9"},
      {R"({"deep":{"a":1}})", "error: invalid type: map, expected unit at line 1 column 9"},
      {R"({"deep":null,"dark":null})",
       "error: invalid value: map, expected map with a single key at line 1 column 19"},
      {R"({})", "error: invalid value: map, expected map with a single key at line 1 column 2"},
      {R"(1)", "error: invalid type: integer `1`, expected string or map at line 1 column 1"},
      {R"(null)", "error: invalid type: null, expected string or map at line 1 column 4"},
  };
  expect_rereads<Shade>(cases);
  EXPECT_EQ(json::enum_text(Shade::dark), "dark");
  EXPECT_EQ(json::enum_from_text<Shade>("deep"), Shade::deep);
  EXPECT_EQ(json::enum_from_text<Shade>("Deep"), std::nullopt);
}

TEST(JsonRecord, FamilyTagAnywhereAndFaultOrder) {
  const std::vector<Case> cases = {
      {R"({"kind":"alpha","x":1,"inner":{"w":2}})", R"({"kind":"alpha","x":1,"inner":{"w":2}})"},
      {R"({"x":1,"inner":{"w":2},"kind":"alpha"})", R"({"kind":"alpha","x":1,"inner":{"w":2}})"},
      {R"({"s":"q","extra":{"n":[1,2,{"m":null}]},"kind":"beta"})", R"({"kind":"beta","s":"q","shade":null})"},
      {R"({"kind":"beta","s":"q","shade":{"dark":{}}})", R"({"kind":"beta","s":"q","shade":"dark"})"},
      {R"({"kind":"Alpha"})", "error: unknown variant `Alpha`, expected `alpha` or `beta` at line 1 column 15"},
      {R"({"kind":1})", "error: invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"x":1})", "error: missing field `kind` at line 1 column 7"},
      {R"({"kind":"alpha","x":1,"kind":"alpha","inner":{"w":2}})",
       "error: duplicate field `kind` at line 1 column 28"},
      {R"({"kind":"beta","kind":"alpha"})", "error: duplicate field `kind` at line 1 column 21"},
      // A field fault is reported at the end of the object...
      {R"({"kind":"alpha","x":70000,"inner":{"w":2}})",
       "error: invalid value: integer `70000`, expected u16 at line 1 column 42"},
      {"{\"kind\":\"alpha\",\n\"inner\":{\"w\":2,\"w\":3},\n\"x\":1}",
       "error: duplicate field `w` at line 3 column 6"},
      {R"({"kind":"alpha","x":1})", "error: missing field `inner` at line 1 column 22"},
      // ...unless a syntax fault or a second tag follows it anywhere in the object.
      {R"({"kind":"alpha","x":"bad","inner":{"w":2},"kind":"beta"})",
       "error: duplicate field `kind` at line 1 column 48"},
      {R"({"kind":"alpha","x":"bad","inner":{"w":2}})", "error: invalid type: string \"bad\", expected u16 at line 1 column 42"},
      {R"({"kind":"alpha","x":"bad","inner":{"w":2},})", "error: trailing comma at line 1 column 43"},
      {R"({"kind":"alpha","x":"bad","inner":[1 2]})", "error: expected `,` or `]` at line 1 column 38"},
      {R"("alpha")", "error: invalid type: string \"alpha\", expected internally tagged enum Family at line 1 column 7"},
      {R"(["alpha",1])", "error: invalid type: sequence, expected internally tagged enum Family at line 1 column 1"},
  };
  expect_rereads<Family>(cases);
}

TEST(JsonRecord, SyntaxFaults) {
  const std::vector<Case> cases = {
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "error: EOF while parsing a value at line 2 column 1"},
      {"{", "error: EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "error: EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "error: expected `:` at line 1 column 6"},
      {R"({"a":"1" "b":"2"})", "error: expected `,` or `}` at line 1 column 10"},
      {R"({1:2})", "error: key must be a string at line 1 column 2"},
      {R"({"a":"1",})", "error: trailing comma at line 1 column 10"},
      {R"({"a":"x)", "error: EOF while parsing a string at line 1 column 7"},
      {R"({"a":"\q"})", "error: invalid escape at line 1 column 8"},
      {R"({"a":"\u12G4"})", "error: invalid escape at line 1 column 11"},
      {R"({"a":"\ud800x"})", "error: lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"a":"\udc00"})", "error: lone trailing surrogate in hex escape at line 1 column 12"},
      {"{\"a\":\"x\x01\"}", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"a\":\"\xC3\x28\"}", "error: invalid unicode code point at line 1 column 7"},
      {R"({"a":01})", "error: invalid number at line 1 column 7"},
      {R"({"a":-})", "error: invalid number at line 1 column 7"},
      {R"({"a":1.})", "error: invalid number at line 1 column 8"},
      {R"({"a":tru})", "error: expected ident at line 1 column 9"},
      {R"({"a":x})", "error: expected value at line 1 column 6"},
      {R"({"a":"1"} {})", "error: trailing characters at line 1 column 11"},
      {"{\"a\":\"1\"} \n\t\r ", R"({"a":"1"})"},
      {R"({"a":"\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t"})", "{\"a\":\"\xC3\xA9\xF0\x9F\x98\x80/\\\"\\\\\\b\\f\\n\\r\\t\"}"},
  };
  expect_rereads<std::map<std::string, std::string>>(cases);
}

TEST(JsonRecord, WriterEscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(json::encode(std::string("a\nb\x01/\xC3\xA9\"\\\x1b\x7f")), "\"a\\nb\\u0001/\xC3\xA9\\\"\\\\\\u001b\x7f\"");
  EXPECT_EQ(json::encode(std::vector<Inner>{}), "[]");
  EXPECT_EQ(json::encode(std::vector<Inner>{{1}, {2}}), R"([{"w":1},{"w":2}])");
  EXPECT_EQ(json::encode(Family{Beta{"s", std::nullopt}}), R"({"kind":"beta","s":"s","shade":null})");
}

// Long texts are scanned many bytes a step: an escape is found wherever it stands in such a step and in the
// tail after the last whole one.
TEST(JsonRecord, WriterFindsEachEscapeInALongText) {
  const std::string plain(200, 'q');
  const std::pair<char, std::string_view> escapes[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (const auto& [c, escaped] : escapes) {
      std::string text = plain;
      text[at] = c;
      const std::string expected = "\"" + plain.substr(0, at) + std::string(escaped) + plain.substr(at + 1) + "\"";
      ASSERT_EQ(json::encode(text), expected) << "at " << at;
    }
  }
}

// The reader passes long plain runs many bytes a step too: an escape, a control character or a non-ASCII
// character is found wherever it stands.
TEST(JsonRecord, ReaderFindsEachSpecialByteInALongText) {
  const std::string plain(200, 'q');
  for (std::size_t at = 0; at < plain.size(); ++at) {
    const auto with = [&](std::string_view inserted) {
      return "\"" + plain.substr(0, at) + std::string(inserted) + plain.substr(at + 1) + "\"";
    };
    ASSERT_EQ(reread<std::string>(with("\\n")), with("\\n")) << "at " << at;
    ASSERT_EQ(reread<std::string>(with("\xC3\xA9")), with("\xC3\xA9")) << "at " << at;
    ASSERT_EQ(reread<std::string>(with("\x01")),
              "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(at + 2))
        << "at " << at;
    ASSERT_EQ(reread<std::string>(with("\xC3")), "error: invalid unicode code point at line 1 column " +
                                                   std::to_string(at + 2))
        << "at " << at;
  }
}

TEST(JsonRecord, WriterFloatsKeepAFraction) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{40.0, "40.0"}, {2.5, "2.5"}, {0.0, "0.0"}, {-3.0, "-3.0"}, {0.1, "0.1"},
                        {1e300, "1e+300"}, {std::nan(""), "null"}, {-INFINITY, "null"}};
  for (const Case& c : cases) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    w.floating(c.value);
    w.unsigned_integer(1);
    w.end_array();
    EXPECT_EQ(out, "[" + std::string(c.text) + ",1]") << c.text;
  }
}

struct Sealed {
  std::uint8_t v = 0;
  json::Base64Bytes data;
  std::string after;
};
constexpr auto json_descriptor(json::Tag<Sealed>) {
  using namespace json;
  return record<Sealed>("Sealed", field("v", &Sealed::v), field("data", &Sealed::data), field("after", &Sealed::after));
}

// Bytes as base64 are written straight into the text among the other members, and read straight from it or from
// its unescaped copy. Text that is not base64 reads as such; only a fault of the JSON fails the read.
TEST(JsonRecord, Base64BytesInTheText) {
  std::vector<std::uint8_t> every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(json::encode(Sealed{7, {std::string(every_byte.begin(), every_byte.end())}, "z"}),
            R"({"v":7,"data":")" + base64::encode(every_byte) + R"(","after":"z"})");
  EXPECT_EQ(json::encode(Sealed{7, {""}, ""}), R"({"v":7,"data":"","after":""})");

  // What a value reads as: "bytes <the bytes>", "not base64", or the error.
  const auto read = [](std::string_view value) -> std::string {
    auto sealed = json::decode<Sealed>(R"({"v":1,"data":)" + std::string(value) + R"(,"after":""})");
    if (!sealed) return "error: " + sealed.error().message;
    return sealed->data.decodes ? "bytes " + sealed->data.bytes : "not base64";
  };
  const std::string long_text = base64::encode(std::vector<std::uint8_t>(300, 'b'));
  const std::string long_bytes = "bytes " + std::string(300, 'b');
  const auto escaped_at = [&](std::size_t at) {
    return long_text.substr(0, at) + fmt::format("\\u{:04x}", long_text[at]) + long_text.substr(at + 1);
  };
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {R"("Q1Q=")", "bytes CT"},
      {R"("")", "bytes "},
      {R"( "Q1Q=" )", "bytes CT"},
      {R"("\u0051\u0031Q=")", "bytes CT"},
      {R"("\/w==")", "bytes \xff"},
      {"\"" + escaped_at(150) + "\"", long_bytes},
      {R"(" \n\tQ1Q=\r\u00a0")", "bytes CT"},
      {"\"" + long_text + "\\n\"", long_bytes},
      {R"("Q1Q")", "not base64"},
      {R"("Q1R=")", "not base64"},
      {R"("Q1 Q=")", "not base64"},
      {R"("Q1Q=Q1Q=")", "not base64"},
      {R"("***")", "not base64"},
      {R"("Q1\u0000Q=")", "not base64"},
      {R"("Q1\"Q=")", "not base64"},
      {R"("Q1Q=\\")", "not base64"},
      {"\"" + long_text.substr(0, 200) + "*" + long_text.substr(201) + "\"", "not base64"},
      {"5", "error: invalid type: integer `5`, expected a string at line 1 column 15"},
      {"null", "error: invalid type: null, expected a string at line 1 column 18"},
      {"\"Q1\x01Q=\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18"},
      {"\"Q1\xC3(=\"", "error: invalid unicode code point at line 1 column 18"},
      {R"("Q1\qQ=")", "error: invalid escape at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.value), c.expected) << c.value;
  EXPECT_EQ(reread<json::Base64Bytes>(R"("Q1Q=)"), "error: EOF while parsing a string at line 1 column 5");
}

std::string nested_arrays(int levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonRecord, DepthLimitAppliesEverywhere) {
  // The family object is level 1; its unknown member holds levels 2..127.
  const std::string ok = R"({"kind":"beta","s":"q","deep":)" + nested_arrays(126) + "}";
  EXPECT_EQ(reread<Family>(ok), R"({"kind":"beta","s":"q","shade":null})");
  const std::string deep = R"({"kind":"beta","s":"q","deep":)" + nested_arrays(127) + "}";
  EXPECT_EQ(reread<Family>(deep), "error: recursion limit exceeded at line 1 column 157");
  // The same holds for a plain record read on its own, and far deeper input fails the same way.
  EXPECT_EQ(reread<Inner>(R"({"w":1,"x":)" + nested_arrays(126) + "}"), R"({"w":1})");
  EXPECT_EQ(reread<Inner>(R"({"w":1,"x":)" + nested_arrays(127) + "}"),
            "error: recursion limit exceeded at line 1 column 138");
  EXPECT_EQ(reread<Inner>(R"({"w":1,"x":)" + nested_arrays(200000) + "}"),
            "error: recursion limit exceeded at line 1 column 138");
  std::string objects = R"({"w":1,"x":)";
  for (int i = 0; i < 127; ++i) objects += R"({"a":)";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(reread<Inner>(objects), "error: recursion limit exceeded at line 1 column 642");
}

}  // namespace
}  // namespace zv::messages::json_test
