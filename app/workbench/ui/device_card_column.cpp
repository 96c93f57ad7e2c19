#include "app/workbench/ui/device_card_column.hpp"

#include <algorithm>

#include "app/workbench/ui/device_card_view.hpp"

namespace zv::app::workbench::ui {
namespace {

constexpr int kSpacing = 10;

int shapeOf(const DeviceCard& card) { return (card.caption.has_value() ? 1 : 0) | (card.showsTools ? 2 : 0); }

}  // namespace

DeviceCardColumn::DeviceCardColumn(DevicePageModel& model, const CardList& list,
                                   const support::Property<std::vector<DeviceCard>>& cards, QWidget* firstStop,
                                   QWidget* parent)
    : QWidget(parent), model_(model), list_(list), firstStop_(firstStop) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  cards_.resize(static_cast<std::size_t>(list_.rowCount()), nullptr);
  layoutRows();
  QObject::connect(&list_, &QAbstractItemModel::rowsInserted, this,
                   [this](const QModelIndex&, int first, int last) { insertRows(first, last); });
  QObject::connect(&list_, &QAbstractItemModel::rowsRemoved, this,
                   [this](const QModelIndex&, int first, int last) { removeRows(first, last); });
  QObject::connect(&list_, &QAbstractItemModel::rowsMoved, this,
                   [this](const QModelIndex&, int from, int, const QModelIndex&, int to) { moveRow(from, to); });
  QObject::connect(&list_, &QAbstractItemModel::dataChanged, this,
                   [this](const QModelIndex& a, const QModelIndex& b) { updateRows(a.row(), b.row()); });
  // The list model turns a change into one step per row; the rows are laid out once it took them all (its
  // observer was registered first).
  cards.observe(this, [this](const std::vector<DeviceCard>&) {
    layoutRows();
    revealCards();
  });
}

DeviceCardView* DeviceCardColumn::card(int row) const {
  return row >= 0 && row < static_cast<int>(cards_.size()) ? cards_[static_cast<std::size_t>(row)] : nullptr;
}

QSize DeviceCardColumn::sizeHint() const { return {hintWidth_, tops_.back()}; }

QSize DeviceCardColumn::minimumSizeHint() const { return {minimumWidth_, tops_.back()}; }

void DeviceCardColumn::insertRows(int first, int last) {
  cards_.insert(cards_.begin() + first, static_cast<std::size_t>(last - first + 1), nullptr);
}

void DeviceCardColumn::removeRows(int first, int last) {
  for (int row = first; row <= last; ++row) delete cards_[static_cast<std::size_t>(row)];
  cards_.erase(cards_.begin() + first, cards_.begin() + last + 1);
}

void DeviceCardColumn::moveRow(int from, int to) {
  // The model's move puts the row before `to`, counted before the move.
  DeviceCardView* moved = cards_[static_cast<std::size_t>(from)];
  cards_.erase(cards_.begin() + from);
  cards_.insert(cards_.begin() + (to > from ? to - 1 : to), moved);
  ordered_ = false;
}

void DeviceCardColumn::updateRows(int first, int last) {
  for (int row = first; row <= last; ++row) {
    if (DeviceCardView* card = cards_[static_cast<std::size_t>(row)]) card->setCard(list_.item(row));
  }
}

DeviceCardView* DeviceCardColumn::make(int row) {
  auto* card = new DeviceCardView(model_, list_.item(row), this);
  cards_[static_cast<std::size_t>(row)] = card;
  card->show();
  ordered_ = false;
  const QSize hint = card->sizeHint();
  shapeHeights_.try_emplace(shapeOf(card->card()), hint.height());
  const int minimum = card->minimumSizeHint().width();
  if (minimum > minimumWidth_ || hint.width() > hintWidth_) {
    minimumWidth_ = std::max(minimumWidth_, minimum);
    hintWidth_ = std::max(hintWidth_, hint.width());
    updateGeometry();
  }
  return card;
}

void DeviceCardColumn::layoutRows() {
  const int rows = static_cast<int>(cards_.size());
  const int before = tops_.empty() ? -1 : tops_.back();
  tops_.assign(static_cast<std::size_t>(rows) + 1, 0);
  int y = 0;
  for (int row = 0; row < rows; ++row) {
    const int shape = shapeOf(list_.item(row));
    // A shape not seen yet is learnt from the row's card, made for it if need be.
    if (!shapeHeights_.contains(shape)) {
      if (DeviceCardView* card = cards_[static_cast<std::size_t>(row)]) {
        shapeHeights_.emplace(shape, card->sizeHint().height());
      } else {
        make(row);
      }
    }
    tops_[static_cast<std::size_t>(row)] = y;
    y += shapeHeights_.at(shape) + kSpacing;
  }
  tops_.back() = std::max(0, y - kSpacing);
  for (int row = 0; row < rows; ++row) {
    if (cards_[static_cast<std::size_t>(row)]) placeCard(row);
  }
  if (tops_.back() != before) updateGeometry();
}

void DeviceCardColumn::placeCard(int row) {
  const auto r = static_cast<std::size_t>(row);
  cards_[r]->setGeometry(0, tops_[r], width(), tops_[r + 1] - tops_[r] - (r + 1 < cards_.size() ? kSpacing : 0));
}

QRect DeviceCardColumn::shownArea() const {
  QRect area(0, 0, width(), tops_.back());
  QPoint origin;  // this column's origin in the coordinates of the parent reached so far
  for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    origin += w->pos();
    area &= w->parentWidget()->rect().translated(-origin);
  }
  return area;
}

void DeviceCardColumn::revealCards() {
  if (!isVisible() || cards_.empty()) return;
  const int rows = static_cast<int>(cards_.size());
  std::vector<int> wanted{0, rows - 1};
  const QRect area = shownArea();
  if (!area.isEmpty()) {
    int reach = 0;
    for (const auto& [shape, height] : shapeHeights_) reach = std::max(reach, height + kSpacing);
    const int top = area.top() - reach;
    const int bottom = area.bottom() + reach;
    // The first row that ends below top, then every row that starts above bottom.
    int row = static_cast<int>(std::upper_bound(tops_.begin() + 1, tops_.end() - 1, top) - tops_.begin()) - 1;
    for (; row < rows && tops_[static_cast<std::size_t>(row)] <= bottom; ++row) wanted.push_back(row);
  }
  for (const int row : wanted) {
    if (cards_[static_cast<std::size_t>(row)]) continue;
    make(row);
    placeCard(row);
  }
  if (!ordered_) orderCards();
}

void DeviceCardColumn::orderCards() {
  // Tab and the accessible tree follow the order widgets were made in; a card made or moved later must still come
  // after the card drawn above it. Each card goes to the end of the column's children and its controls are chained
  // after the previous card's.
  ordered_ = true;
  QWidget* previous = firstStop_;
  for (DeviceCardView* card : cards_) {
    if (!card) continue;
    card->raise();
    for (QWidget* control : card->findChildren<QWidget*>()) {
      if (!(control->focusPolicy() & Qt::TabFocus)) continue;
      QWidget::setTabOrder(previous, control);
      previous = control;
    }
  }
}

void DeviceCardColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (int row = 0; row < static_cast<int>(cards_.size()); ++row) {
    if (cards_[static_cast<std::size_t>(row)]) placeCard(row);
  }
  revealCards();
}

void DeviceCardColumn::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  revealCards();
}

}  // namespace zv::app::workbench::ui
