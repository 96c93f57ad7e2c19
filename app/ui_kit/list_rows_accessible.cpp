#include "app/ui_kit/list_rows_accessible.hpp"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include "app/ui_kit/accessible_reading.hpp"

namespace zv::app::ui_kit {
namespace {

int modelColumn(const QAbstractItemView& list) {
  const auto* flat = qobject_cast<const QListView*>(&list);
  return flat ? flat->modelColumn() : 0;
}

class ListRow : public QAccessibleInterface {
 public:
  ListRow(QAbstractItemView* list, const QModelIndex& index) : list_(list), index_(index) {}

  const QAbstractItemView* list() const { return list_; }
  int row() const { return index_.row(); }

  bool isValid() const override { return list_ && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    if (!list_->isVisible()) {
      s.invisible = true;
    } else if (!list_->viewport()->rect().intersects(list_->visualRect(index_))) {
      s.offscreen = true;
    }
    const Qt::ItemFlags flags = index_.flags();
    s.disabled = !(flags & Qt::ItemIsEnabled);
    if (flags & Qt::ItemIsSelectable) {
      s.selectable = s.focusable = true;
      s.multiSelectable = list_->selectionMode() == QAbstractItemView::MultiSelection;
      s.extSelectable = list_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    if (const QItemSelectionModel* selection = list_->selectionModel()) {
      s.selected = selection->isSelected(index_);
      s.focused = list_->hasFocus() && selection->currentIndex() == index_;
    }
    s.checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return s;
  }

  QRect rect() const override {
    if (!isValid() || !list_->isVisible()) return {};
    return list_->visualRect(index_).translated(list_->viewport()->mapToGlobal(QPoint(0, 0)));
  }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: {
        const QString spoken = index_.data(Qt::AccessibleTextRole).toString();
        return spoken.isEmpty() ? index_.data(Qt::DisplayRole).toString() : spoken;
      }
      case QAccessible::Description:
        return index_.data(Qt::AccessibleDescriptionRole).toString();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

 private:
  QPointer<QAbstractItemView> list_;
  QPersistentModelIndex index_;
};

// The list itself keeps the widget's state (hidden with its window or page); its children are its rows, child i
// being row i, as the list's own focus and selection events count them.
class ListRows : public QAccessibleWidget {
 public:
  explicit ListRows(QAbstractItemView* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~ListRows() override {
    for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
  }

  QAbstractItemView* list() const { return static_cast<QAbstractItemView*>(widget()); }

  // A pop-up's list belongs to its combo box, not to the pop-up frame around it.
  QAccessibleInterface* parent() const override {
    for (QObject* up = list()->parent(); up; up = up->parent()) {
      if (auto* box = qobject_cast<QComboBox*>(up)) {
        if (box->view() == list()) return QAccessible::queryAccessibleInterface(box);
        break;
      }
    }
    return QAccessibleWidget::parent();
  }

  int childCount() const override {
    const QAbstractItemModel* model = list()->model();
    return model ? model->rowCount(list()->rootIndex()) : 0;
  }

  QAccessibleInterface* child(int index) const override {
    const QAbstractItemModel* model = list()->model();
    if (!model || index < 0 || index >= childCount()) return nullptr;
    return rowFor(model->index(index, modelColumn(*list()), list()->rootIndex()));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* row = dynamic_cast<const ListRow*>(child);
    return row && row->isValid() && row->list() == list() ? row->row() : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex at = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() && at.parent() == list()->rootIndex() ? child(at.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    const QItemSelectionModel* selection = list()->selectionModel();
    if (!list()->hasFocus() || !selection || !selection->currentIndex().isValid()) return nullptr;
    return child(selection->currentIndex().row());
  }

 private:
  // One interface per row for as long as the row lives, so that a screen reader's reference stays good; rows
  // that went away are dropped as the table grows.
  QAccessibleInterface* rowFor(const QModelIndex& index) const {
    const QPersistentModelIndex key(index);
    if (const auto found = rows_.constFind(key); found != rows_.constEnd()) {
      return QAccessible::accessibleInterface(found.value());
    }
    if (rows_.size() >= pruneAt_) {
      for (auto it = rows_.begin(); it != rows_.end();) {
        if (it.key().isValid()) {
          ++it;
        } else {
          QAccessible::deleteAccessibleInterface(it.value());
          it = rows_.erase(it);
        }
      }
      pruneAt_ = std::max<qsizetype>(64, 2 * rows_.size());
    }
    auto* row = new ListRow(list(), index);
    rows_.insert(key, QAccessible::registerAccessibleInterface(row));
    return row;
  }

  mutable QHash<QPersistentModelIndex, QAccessible::Id> rows_;
  mutable qsizetype pruneAt_ = 64;
};

}  // namespace

void followListShowing(QAbstractItemView* list) {
  giveReading(list, [](QObject* object) -> QAccessibleInterface* {
    return new ListRows(static_cast<QAbstractItemView*>(object));
  });
}

}  // namespace zv::app::ui_kit
