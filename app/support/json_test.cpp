// Strict typed decoding: types and ranges are checked, optional members may be absent or null, and one bad
// member drops the record.
#include "app/support/json.hpp"

#include <gtest/gtest.h>

namespace zv::app::support::json {
namespace {

struct Item {
  QString name;
  std::uint16_t width = 0;
  std::optional<QString> note;
  std::vector<std::int32_t> values;

  static std::optional<Item> fromJson(const boost::json::value& v) {
    ObjectReader r(v);
    Item out{r.required<QString>("name"), r.required<std::uint16_t>("width"), r.optional<QString>("note"),
             r.required<std::vector<std::int32_t>>("values")};
    return r.result(std::move(out));
  }
};

TEST(Json, DecodesARecordStrictly) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"name":"a","width":65535,"values":[1,-2],"extra":true})", true},
      {R"({"name":"a","width":5.0,"note":null,"values":[]})", true},
      {R"({"name":"a","width":65536,"values":[]})", false},   // beyond u16
      {R"({"name":"a","width":-1,"values":[]})", false},
      {R"({"name":"a","width":5.5,"values":[]})", false},     // not an integer
      {R"({"name":1,"width":5,"values":[]})", false},         // wrong type
      {R"({"width":5,"values":[]})", false},                  // missing required
      {R"({"name":"a","width":5,"note":3,"values":[]})", false},  // bad optional
      {R"({"name":"a","width":5,"values":[1,"x"]})", false},  // bad element
      {R"([1,2])", false},
      {R"({"name":"a")", false},                              // not JSON
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode<Item>(QByteArray(c.text)).has_value(), c.ok) << c.text;
  }
  const auto item = decode<Item>(QByteArray(R"({"name":"é","width":7,"note":"n","values":[3]})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, QString::fromUtf8("é"));
  EXPECT_EQ(item->note, QString("n"));
  EXPECT_EQ(item->values, std::vector<std::int32_t>{3});
}

}  // namespace
}  // namespace zv::app::support::json
