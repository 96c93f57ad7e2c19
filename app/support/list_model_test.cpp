// The keyed list model: every change of the list reaches views as the removes, moves, inserts and data changes
// that turn the old rows into the new ones, and Qt's own model checker finds nothing wrong with any of them.
#include "app/support/list_model.hpp"

#include <string>
#include <vector>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace zv::app::support {
namespace {

struct Row {
  QString id;
  int value = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

// What the model told its views, one word an event: "-1" removed row 1, "+0" inserted at 0, "3>0" moved row 3
// up to row 0, "~2" changed row 2.
class Recorder {
 public:
  explicit Recorder(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &context_,
                     [this](const QModelIndex&, int first, int) { log.push_back("-" + std::to_string(first)); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &context_,
                     [this](const QModelIndex&, int first, int) { log.push_back("+" + std::to_string(first)); });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context_,
                     [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
                       log.push_back(std::to_string(from) + ">" + std::to_string(to));
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &context_,
                     [this](const QModelIndex& top, const QModelIndex&) { log.push_back("~" + std::to_string(top.row())); });
  }
  std::vector<std::string> log;

 private:
  QObject context_;
};

// Qt's checker reports through warnings; any warning fails the test.
std::vector<QString>* checkerWarnings = nullptr;
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (checkerWarnings && type != QtDebugMsg && type != QtInfoMsg) checkerWarnings->push_back(text);
}

std::vector<Row> rows(std::initializer_list<const char*> ids, int value = 0) {
  std::vector<Row> out;
  for (const char* id : ids) out.push_back({QString::fromLatin1(id), value});
  return out;
}

std::vector<QString> keysOf(const ListModel<Row, QString>& model) {
  std::vector<QString> keys;
  for (const Row& r : model.items()) keys.push_back(r.id);
  return keys;
}

TEST(ListModel, TurnsEveryListChangeIntoKeyedRowEvents) {
  struct Case {
    const char* what;
    std::vector<Row> before;
    std::vector<Row> after;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"nothing changes", rows({"a", "b"}), rows({"a", "b"}), {}},
      {"one comes in front", rows({"a", "b"}), rows({"x", "a", "b"}), {"+0"}},
      {"one in the middle goes", rows({"a", "b", "c"}), rows({"a", "c"}), {"-1"}},
      {"the last one moves to the top", rows({"a", "b", "c"}), rows({"c", "a", "b"}), {"2>0"}},
      {"a value changes in place", rows({"a", "b"}), {{"a", 0}, {"b", 7}}, {"~1"}},
      {"everything is replaced", rows({"a", "b"}), rows({"c", "d"}), {"-1", "-0", "+0", "+1"}},
      {"a duplicate key is one row", rows({"a"}), rows({"a", "b", "a"}), {"+1"}},
      {"emptied", rows({"a", "b"}), {}, {"-1", "-0"}},
      {"reversed", rows({"a", "b", "c"}), rows({"c", "b", "a"}), {"2>0", "2>1"}},
  };
  std::vector<QString> warnings;
  checkerWarnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
  for (const Case& c : cases) {
    Property<std::vector<Row>> list(c.before);
    ListModel<Row, QString> model(list, [](const Row& r) { return r.id; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    Recorder recorder(model);
    list.set(c.after);

    std::vector<QString> expectedKeys;
    for (const Row& r : c.after) {
      if (std::find(expectedKeys.begin(), expectedKeys.end(), r.id) == expectedKeys.end()) expectedKeys.push_back(r.id);
    }
    EXPECT_EQ(keysOf(model), expectedKeys) << c.what;
    EXPECT_EQ(recorder.log, c.events) << c.what;
  }
  qInstallMessageHandler(previous);
  checkerWarnings = nullptr;
  EXPECT_TRUE(warnings.empty()) << warnings.front().toStdString();
}

TEST(ListModel, FindsRowsByKeyAndAnswersTheDisplayText) {
  Property<std::vector<Row>> list(rows({"a", "b"}));
  ListModel<Row, QString> model(list, [](const Row& r) { return r.id; },
                                [](const Row& r) { return r.id + QString::number(r.value); });
  EXPECT_EQ(model.rowOf("b"), 1);
  EXPECT_EQ(model.rowOf("z"), std::nullopt);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "a0");
  EXPECT_FALSE(model.data(model.index(5), Qt::DisplayRole).isValid());
}

}  // namespace
}  // namespace zv::app::support
