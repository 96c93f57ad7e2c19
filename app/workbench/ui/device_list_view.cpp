#include "app/workbench/ui/device_list_view.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui_kit/card.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/device_section_view.hpp"
#include "app/workbench/ui/own_host_card.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

namespace {

QWidget* tipBanner(DevicePageModel& model, QWidget* parent) {
  auto* banner = new ui_kit::QXCard({.fill = ui_kit::Surface::colour(Qt::white),
                                     .outline = QColor::fromRgbF(0, 0, 0, 0.05),
                                     .outlineWidth = 1,
                                     .cornerRadius = 12},
                                    parent);
  banner->setObjectName(QStringLiteral("addDeviceTipBanner"));
  banner->sharePicture(QStringLiteral("zv-tipBanner"));
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  auto* sparkles = new ui_kit::QXSymbolView(QStringLiteral("sparkles"), 15, QXTheme::brandBlue(), banner);
  row->addWidget(sparkles, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addWidget(new ui_kit::QXLabel(texts::tipTitle(), 13.5, QFont::DemiBold, grey(0.14), banner));
  auto* text = new ui_kit::QXLabel(model.tipText().get(), 12.5, QFont::Normal, grey(0.42), banner);
  text->setObjectName(QStringLiteral("tipText"));
  text->setWordWrap(true);
  model.tipText().observe(text, [text](const QString& t) { text->setText(t); });
  column->addWidget(text);
  row->addLayout(column, 1);
  auto* close = symbolButton(QStringLiteral("xmark"), 11, QXTheme::labelSecondary(), texts::dismissTip(),
                             QStringLiteral("dismissTipButton"), banner);
  row->addWidget(close, 0, Qt::AlignTop);
  QObject::connect(close, &QAbstractButton::clicked, banner, [&model] { model.dismissAddDeviceTip(); });
  banner->setVisible(model.showAddDeviceTipBanner.get());
  model.showAddDeviceTipBanner.observe(banner, [banner](const bool& shown) { banner->setVisible(shown); });
  return banner;
}

QWidget* serverErrorRow(DevicePageModel& model, QWidget* parent) {
  auto* row = new ui_kit::QXCard(
      {.fill = ui_kit::Surface::colour(QColor::fromRgbF(1, 0.58, 0, 0.10)), .cornerRadius = 8}, parent);
  row->setObjectName(QStringLiteral("serverErrorRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(new ui_kit::QXSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                             QColor::fromRgbF(1, 0.58, 0), row));
  auto* text = new ui_kit::QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), row);
  text->setObjectName(QStringLiteral("serverErrorText"));
  text->setWordWrap(true);
  layout->addWidget(text, 1);
  auto* close = textButton(texts::closeError(), ButtonStyle::borderless, QStringLiteral("closeServerErrorButton"), row);
  layout->addWidget(close);
  QObject::connect(close, &QAbstractButton::clicked, row, [&model] { model.closeServerError(); });
  const auto show = [row, text](const std::optional<QString>& error) {
    text->setText(error.value_or(QString()));
    row->setVisible(error.has_value());
  };
  show(model.serverError().get());
  model.serverError().observe(row, show);
  return row;
}

}  // namespace

DeviceListView::DeviceListView(DevicePageModel& model, QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("deviceList"));
  setFrameShape(QFrame::NoFrame);
  // The cards' controls take the focus, and the list scrolls to them; the list itself is no stop of its own.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page always covers the viewport: filling the viewport as well would paint every pixel twice.
  viewport()->setAutoFillBackground(false);
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("deviceListPage"));
  page->setAutoFillBackground(true);
  QPalette p = page->palette();
  p.setColor(QPalette::Window, QXTheme::pageBg());
  page->setPalette(p);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(28, 28, 28, 28);
  column->setSpacing(20);
  column->addWidget(new OwnHostCard(model, page));
  column->addWidget(tipBanner(model, page));
  column->addWidget(serverErrorRow(model, page));
  computers_ = new DeviceSectionView(model, texts::computers(), model.computers(), model.computersExpanded, page);
  computers_->setObjectName(QStringLiteral("computersSection"));
  column->addWidget(computers_);
  mobiles_ = new DeviceSectionView(model, texts::mobiles(), model.mobiles(), model.mobilesExpanded, page);
  mobiles_->setObjectName(QStringLiteral("mobilesSection"));
  column->addWidget(mobiles_);
  const auto showMobiles = [this](const std::vector<DeviceCard>& cards) { mobiles_->setVisible(!cards.empty()); };
  showMobiles(model.mobiles().get());
  model.mobiles().observe(mobiles_, showMobiles);
  column->addStretch(1);
  setWidget(page);
  // A control of the list that takes the focus from outside it (Shift+Tab from below it) is scrolled into view as
  // one reached by Tab inside it is, and so brings the cards around it; a click's focus leaves the list where it is.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && QApplication::mouseButtons() == Qt::NoButton && widget()->isAncestorOf(now)) ensureWidgetVisible(now);
  });
}

void DeviceListView::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  revealCards();
}

void DeviceListView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  revealCards();
}

void DeviceListView::revealCards() {
  computers_->revealCards();
  mobiles_->revealCards();
}

}  // namespace zv::app::workbench::ui
