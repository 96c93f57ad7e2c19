#include "app/ui_kit/list_rows_accessible.hpp"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include "app/ui_kit/accessible_reading.hpp"

namespace zv::app::ui_kit {
namespace {

constexpr char kActions[] = "zvListRowActions";

int modelColumn(const QAbstractItemView& list) {
  const auto* flat = qobject_cast<const QListView*>(&list);
  return flat ? flat->modelColumn() : 0;
}

// A list's row actions, kept with the list.
class RowActionsHolder : public QObject {
 public:
  RowActionsHolder(ListRowActions actions, QObject* list) : QObject(list), actions(std::move(actions)) {
    setObjectName(QLatin1String(kActions));
  }
  const ListRowActions actions;
};

const ListRowActions* actionsOf(const QAbstractItemView* list) {
  const auto* holder = list ? list->findChild<RowActionsHolder*>(QLatin1String(kActions), Qt::FindDirectChildrenOnly)
                            : nullptr;
  return holder ? &holder->actions : nullptr;
}

// One accessible item for each model index, for as long as the index lives, so that a screen reader's reference
// stays good; items whose index went away are dropped as the table grows.
class KeptItems {
 public:
  ~KeptItems() {
    for (const QAccessible::Id id : std::as_const(ids_)) QAccessible::deleteAccessibleInterface(id);
  }
  template <class Make>
  QAccessibleInterface* find(const QModelIndex& index, Make make) {
    const QPersistentModelIndex key(index);
    if (const auto found = ids_.constFind(key); found != ids_.constEnd()) {
      return QAccessible::accessibleInterface(found.value());
    }
    if (ids_.size() >= pruneAt_) {
      for (auto it = ids_.begin(); it != ids_.end();) {
        if (it.key().isValid()) {
          ++it;
        } else {
          QAccessible::deleteAccessibleInterface(it.value());
          it = ids_.erase(it);
        }
      }
      pruneAt_ = std::max<qsizetype>(64, 2 * ids_.size());
    }
    QAccessibleInterface* made = make();
    ids_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

 private:
  QHash<QPersistentModelIndex, QAccessible::Id> ids_;
  qsizetype pruneAt_ = 64;
};

// What a row and its button share: the list, the index, and a press.
class IndexItem : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  IndexItem(QAbstractItemView* list, const QModelIndex& index) : list_(list), index_(index) {}

  const QAbstractItemView* list() const { return list_; }
  int row() const { return index_.row(); }

  bool isValid() const override { return list_ && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  void setText(QAccessible::Text, const QString&) override {}
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface && pressable() ? static_cast<QAccessibleActionInterface*>(this)
                                                               : nullptr;
  }
  QStringList actionNames() const override { return pressable() ? QStringList{pressAction()} : QStringList(); }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid() && pressable()) press();
  }

 protected:
  const ListRowActions* actions() const { return actionsOf(list_); }
  QRect onScreen(const QRect& inViewport) const {
    if (!isValid() || !list_->isVisible()) return {};
    return inViewport.translated(list_->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  virtual bool pressable() const = 0;
  virtual void press() = 0;

  QPointer<QAbstractItemView> list_;
  QPersistentModelIndex index_;
};

// The button a row draws, named as the list says, off while the list says so.
class RowButton final : public IndexItem {
 public:
  using IndexItem::IndexItem;

  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    if (!list_->isVisible()) s.invisible = true;
    s.disabled = !button()->enabled();
    return s;
  }
  QRect rect() const override { return isValid() ? onScreen(button()->rect(index_)) : QRect(); }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return button()->name;
    // Which row's button it is.
    if (t == QAccessible::Description) return index_.data(Qt::DisplayRole).toString();
    return {};
  }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

 private:
  const ListRowActions::Button* button() const { return &*actions()->button; }
  bool pressable() const override {
    const ListRowActions* a = actions();
    return a && a->button && a->button->enabled();
  }
  void press() override { button()->press(index_); }
};

class ListRow : public IndexItem {
 public:
  using IndexItem::IndexItem;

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

  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
  QAccessibleInterface* child(int index) const override;
  int childCount() const override {
    const ListRowActions* a = isValid() ? actions() : nullptr;
    return a && a->button && a->button->shownIn(index_) ? 1 : 0;
  }
  int indexOfChild(const QAccessibleInterface* c) const override { return c && c == child(0) ? 0 : -1; }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* button = child(0);
    return button && button->rect().contains(x, y) ? button : nullptr;
  }

 private:
  bool pressable() const override { return actions() && actions()->press; }
  void press() override { actions()->press(index_); }
};

// The list itself keeps the widget's state (hidden with its window or page); its children are its rows, child i
// being row i, as the list's own focus and selection events count them.
class ListRows : public QAccessibleWidget {
 public:
  explicit ListRows(QAbstractItemView* list) : QAccessibleWidget(list, QAccessible::List) {}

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

  QAccessibleInterface* rowFor(const QModelIndex& index) const {
    return rows_.find(index, [&] { return new ListRow(list(), index); });
  }
  QAccessibleInterface* buttonFor(const QModelIndex& index) const {
    return buttons_.find(index, [&] { return new RowButton(list(), index); });
  }

 private:
  mutable KeptItems rows_;
  mutable KeptItems buttons_;
};

QAccessibleInterface* ListRow::child(int index) const {
  if (index != 0 || childCount() != 1) return nullptr;
  const auto* rows = dynamic_cast<const ListRows*>(QAccessible::queryAccessibleInterface(list_.data()));
  return rows ? rows->buttonFor(index_) : nullptr;
}

QAccessibleInterface* RowButton::parent() const {
  const auto* rows = dynamic_cast<const ListRows*>(QAccessible::queryAccessibleInterface(list_.data()));
  return rows && isValid() ? rows->rowFor(index_) : nullptr;
}

}  // namespace

void followListShowing(QAbstractItemView* list, ListRowActions actions) {
  giveReading(list, [](QObject* object) -> QAccessibleInterface* {
    return new ListRows(static_cast<QAbstractItemView*>(object));
  });
  if (actions.press || actions.button) new RowActionsHolder(std::move(actions), list);  // owned by the list
}

}  // namespace zv::app::ui_kit
