// Described records: written in the order of their fields with absent optionals left out, and read with the
// reader's strict rules, a defaulted field keeping its default when absent or null.
#include "app/support/json_record.hpp"

#include <gtest/gtest.h>

namespace zv::app::support::json {
namespace {

struct Leaf {
  std::uint32_t id = 0;
  QByteArray text;  // UTF-8
  friend bool operator==(const Leaf&, const Leaf&) = default;
};
constexpr auto jsonDescriptor(Tag<Leaf>) { return record<Leaf>(field("id", &Leaf::id), field("text", &Leaf::text)); }

struct Tree {
  QString name;
  std::optional<std::int64_t> size;
  std::vector<Leaf> leaves;
  bool open = true;
  double scale = 0;
  friend bool operator==(const Tree&, const Tree&) = default;
};
// Not in member order: the text follows the descriptor.
constexpr auto jsonDescriptor(Tag<Tree>) {
  return record<Tree>(field("leaves", &Tree::leaves), field("name", &Tree::name), field("size", &Tree::size),
                      defaulted("open", &Tree::open), field("scale", &Tree::scale));
}

std::string text(const Tree& tree) { return serialize(toJson(tree)).toStdString(); }

TEST(JsonRecord, WritesTheFieldsInTheirOrderAndLeavesOutAnAbsentOptional) {
  EXPECT_EQ(text(Tree{"é", std::nullopt, {}, false, 0.5}), R"({"leaves":[],"name":"é","open":false,"scale":5E-1})");
  const Tree full{"t", -3, {{4294967295u, "YQ=="}, {0, ""}}, true, 2};
  EXPECT_EQ(text(full), R"({"leaves":[{"id":4294967295,"text":"YQ=="},{"id":0,"text":""}],"name":"t","size":-3,)"
                        R"("open":true,"scale":2E0})");
  EXPECT_EQ(decode<Tree>(QByteArray::fromStdString(text(full))), full);
}

TEST(JsonRecord, ReadsStrictlyAndADefaultedFieldKeepsItsDefault) {
  const char* base = R"("leaves":[{"id":1,"text":"x"}],"name":"n","scale":1)";
  struct Case {
    std::string tail;          // the members after base
    std::optional<bool> open;  // none: refused
  };
  const Case cases[] = {
      {"", true},  // open absent: its default
      {R"(,"open":null)", true},
      {R"(,"open":false,"size":null,"x":[])", false},
      {R"(,"open":"no")", std::nullopt},  // wrong kind
      {R"(,"size":1.5)", std::nullopt},   // not an integer
      {R"(,"size":"1")", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string json = "{" + std::string(base) + c.tail + "}";
    const auto tree = decode<Tree>(QByteArray::fromStdString(json));
    ASSERT_EQ(tree.has_value(), c.open.has_value()) << json;
    if (tree) {
      EXPECT_EQ(tree->open, *c.open) << json;
    }
  }
  for (const char* refused : {R"({"leaves":[],"scale":1})",                                // name missing
                              R"({"leaves":null,"name":"n","scale":1})",                   // null required
                              R"({"leaves":[{"id":-1,"text":""}],"name":"n","scale":1})",  // id below u32
                              R"({"leaves":[{"id":1}],"name":"n","scale":1})",             // nested field missing
                              R"([])"}) {
    EXPECT_FALSE(decode<Tree>(QByteArray(refused))) << refused;
  }
}

}  // namespace
}  // namespace zv::app::support::json
