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

  cards_ = new DeviceCardColumn(model_, list_, cards, header_, this);
  column->addWidget(cards_);

  showCount();
  QObject::connect(&list_, &QAbstractItemModel::rowsInserted, this, [this] { showCount(); });
  QObject::connect(&list_, &QAbstractItemModel::rowsRemoved, this, [this] { showCount(); });

  const auto fold = [this](const bool& open) {
    chevron_->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    cards_->setVisible(open);
  };
  fold(expanded_.get());
  expanded_.observe(this, fold);
  QObject::connect(header, &QAbstractButton::clicked, this, [this] { expanded_.set(!expanded_.get()); });
}

DeviceCardView* DeviceSectionView::card(const QString& deviceId) const {
  const auto row = list_.rowOf(deviceId);
  return row ? cards_->card(*row) : nullptr;
}

void DeviceSectionView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  revealCards();
}

void DeviceSectionView::showCount() { count_->setText(QString::number(list_.rowCount())); }

}  // namespace zv::app::workbench::ui
