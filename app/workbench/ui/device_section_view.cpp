#include "app/workbench/ui/device_section_view.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>

#include "app/ui_kit/theme.hpp"

namespace zv::app::workbench::ui {

namespace {

// The header's whole row takes the press.
class SectionHeader : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

DeviceSectionView::DeviceSectionView(DevicePageModel& model, const QString& title,
                                     const support::Property<std::vector<DeviceCard>>& cards,
                                     support::Property<bool>& expanded, QWidget* parent)
    : QWidget(parent),
      model_(model),
      list_(cards, [](const DeviceCard& c) { return c.deviceId; }, [](const DeviceCard& c) { return c.title; }, this),
      expanded_(expanded) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* header = new SectionHeader(this);
  header_ = header;
  header->setObjectName(QStringLiteral("sectionHeader"));
  header->setAccessibleName(title);
  header->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new ui_kit::QXSymbolView(QStringLiteral("chevron.down"), 11, ui_kit::QXTheme::labelSecondary(), header);
  row->addWidget(chevron_);
  row->addWidget(new ui_kit::QXLabel(title, 13, QFont::DemiBold, grey(0.25), header));
  count_ = new ui_kit::QXLabel(QString(), 13, QFont::Normal, ui_kit::QXTheme::labelSecondary(), header);
  count_->setObjectName(QStringLiteral("sectionCount"));
  row->addWidget(count_);
  row->addStretch(1);
  for (QWidget* child : header->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(header);

  cardsBox_ = new QWidget(this);
  cardLayout_ = new QVBoxLayout(cardsBox_);
  cardLayout_->setContentsMargins(0, 0, 0, 0);
  cardLayout_->setSpacing(10);
  column->addWidget(cardsBox_);

  if (list_.rowCount() > 0) insertCards(0, list_.rowCount() - 1);
  showCount();
  QObject::connect(&list_, &QAbstractItemModel::rowsInserted, this,
                   [this](const QModelIndex&, int first, int last) { insertCards(first, last); showCount(); });
  QObject::connect(&list_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                   [this](const QModelIndex&, int first, int last) { removeCards(first, last); });
  QObject::connect(&list_, &QAbstractItemModel::rowsRemoved, this, [this] { showCount(); });
  QObject::connect(&list_, &QAbstractItemModel::rowsMoved, this,
                   [this](const QModelIndex&, int from, int, const QModelIndex&, int to) { moveCard(from, to); });
  QObject::connect(&list_, &QAbstractItemModel::dataChanged, this,
                   [this](const QModelIndex& a, const QModelIndex& b) { updateCards(a.row(), b.row()); });

  const auto fold = [this](const bool& open) {
    chevron_->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    cardsBox_->setVisible(open);
  };
  fold(expanded_.get());
  expanded_.observe(this, fold);
  QObject::connect(header, &QAbstractButton::clicked, this, [this] { expanded_.set(!expanded_.get()); });
}

DeviceCardView* DeviceSectionView::card(const QString& deviceId) const {
  const auto row = list_.rowOf(deviceId);
  if (!row) return nullptr;
  return static_cast<DeviceCardView*>(cardLayout_->itemAt(*row)->widget());
}

void DeviceSectionView::insertCards(int first, int last) {
  for (int row = first; row <= last; ++row) {
    cardLayout_->insertWidget(row, new DeviceCardView(model_, list_.item(row), cardsBox_));
  }
  orderCards();
}

void DeviceSectionView::removeCards(int first, int last) {
  for (int row = last; row >= first; --row) {
    QLayoutItem* item = cardLayout_->takeAt(row);
    delete item->widget();
    delete item;
  }
}

void DeviceSectionView::moveCard(int from, int to) {
  // The model's move puts the row before `to`, counted before the move.
  QLayoutItem* item = cardLayout_->takeAt(from);
  QWidget* w = item->widget();
  delete item;
  cardLayout_->insertWidget(to > from ? to - 1 : to, w);
  orderCards();
}

void DeviceSectionView::orderCards() {
  // Tab and the accessible tree follow the order widgets were made in; a card made or moved later must still come
  // after the card drawn above it. Each card goes to the end of its box's children and its controls are chained
  // after the previous card's.
  QWidget* previous = header_;
  for (int i = 0; i < cardLayout_->count(); ++i) {
    QWidget* card = cardLayout_->itemAt(i)->widget();
    card->raise();
    for (QWidget* control : card->findChildren<QWidget*>()) {
      if (!(control->focusPolicy() & Qt::TabFocus)) continue;
      QWidget::setTabOrder(previous, control);
      previous = control;
    }
  }
}

void DeviceSectionView::updateCards(int first, int last) {
  for (int row = first; row <= last; ++row) {
    static_cast<DeviceCardView*>(cardLayout_->itemAt(row)->widget())->setCard(list_.item(row));
  }
}

void DeviceSectionView::showCount() { count_->setText(QString::number(list_.rowCount())); }

}  // namespace zv::app::workbench::ui
