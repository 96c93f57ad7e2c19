#pragma once
// An item model over a list property whose items have a key (a device id, a record id). Every change of the
// property becomes the removes, moves, inserts and data changes that turn the shown list into the new one, so
// that a view keeps its selection and scroll position and repaints only the rows that changed. Items whose key
// appeared earlier in the same list are left out: a key names one row. Main thread.
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QAbstractListModel>

#include "app/support/property.hpp"

namespace zv::app::support {

template <class T, class Key>
class ListModel final : public QAbstractListModel {
 public:
  using KeyOf = std::function<Key(const T&)>;
  using TextOf = std::function<QString(const T&)>;

  // displayText answers Qt::DisplayRole (and the accessible text); views that draw items themselves read item().
  ListModel(const Property<std::vector<T>>& source, KeyOf keyOf, TextOf displayText = {}, QObject* parent = nullptr)
      : QAbstractListModel(parent), keyOf_(std::move(keyOf)), displayText_(std::move(displayText)) {
    items_ = unique(source.get());
    source.observe(this, [this](const std::vector<T>& list) { apply(list); });
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && displayText_) {
      return displayText_(items_[static_cast<std::size_t>(index.row())]);
    }
    return {};
  }

  const std::vector<T>& items() const { return items_; }
  const T& item(int row) const { return items_.at(static_cast<std::size_t>(row)); }
  std::optional<int> rowOf(const Key& key) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const T& t) { return keyOf_(t) == key; });
    if (it == items_.end()) return std::nullopt;
    return static_cast<int>(it - items_.begin());
  }

 private:
  std::vector<T> unique(const std::vector<T>& list) const {
    std::vector<T> out;
    std::unordered_set<Key> seen;
    for (const T& t : list) {
      if (seen.insert(keyOf_(t)).second) out.push_back(t);
    }
    return out;
  }

  void apply(const std::vector<T>& list) {
    const std::vector<T> target = unique(list);
    std::unordered_set<Key> wanted;
    for (const T& t : target) wanted.insert(keyOf_(t));

    // Rows that go, from the bottom up so that the rows above keep their numbers.
    for (int row = static_cast<int>(items_.size()) - 1; row >= 0; --row) {
      if (wanted.contains(keyOf_(items_[static_cast<std::size_t>(row)]))) continue;
      beginRemoveRows({}, row, row);
      items_.erase(items_.begin() + row);
      endRemoveRows();
    }
    // Then walk the target: each row is already in place, moves up from further down, or is new.
    for (std::size_t i = 0; i < target.size(); ++i) {
      const Key key = keyOf_(target[i]);
      const auto found = std::find_if(items_.begin() + static_cast<std::ptrdiff_t>(i), items_.end(),
                                      [&](const T& t) { return keyOf_(t) == key; });
      const int row = static_cast<int>(i);
      if (found == items_.end()) {
        beginInsertRows({}, row, row);
        items_.insert(items_.begin() + row, target[i]);
        endInsertRows();
        continue;
      }
      const int from = static_cast<int>(found - items_.begin());
      if (from != row) {
        beginMoveRows({}, from, from, {}, row);
        std::rotate(items_.begin() + row, items_.begin() + from, items_.begin() + from + 1);
        endMoveRows();
      }
      if (!(items_[i] == target[i])) {
        items_[i] = target[i];
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
      }
    }
  }

  KeyOf keyOf_;
  TextOf displayText_;
  std::vector<T> items_;
};

}  // namespace zv::app::support
