#include "app/workbench/ui/device_card_view.hpp"

#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/quick_tools.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

namespace {

ui_kit::Surface cardSurface() {
  return {.fill = ui_kit::Surface::colour(Qt::white),
          .outline = QColor::fromRgbF(0, 0, 0, 0.05),
          .outlineWidth = 1,
          .cornerRadius = 12,
          .shadow = ui_kit::Shadow{QColor::fromRgbF(0, 0, 0, 0.025), 6, QPointF(0, 2)}};
}

// "在线" after its green dot, one label: the dot is part of the tag, not a picture of its own.
class OnlineTag : public ui_kit::QXLabel {
 public:
  explicit OnlineTag(QWidget* parent)
      : QXLabel(texts::onlineTag(), 10.5, QFont::Medium, QColor::fromRgbF(0.2, 0.7, 0.3), parent) {
    setContentsMargins(kDot + kGap, 0, 0, 0);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter p(this);
      ui_kit::prepare(p);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgbF(0.2, 0.78, 0.35));
      p.drawEllipse(QRectF(0, (height() - kDot) / 2.0, kDot, kDot));
    }
    QXLabel::paintEvent(event);
  }

 private:
  static constexpr int kDot = 6;
  static constexpr int kGap = 4;
};

}  // namespace

DeviceCardView::DeviceCardView(DevicePageModel& model, const DeviceCard& card, QWidget* parent)
    : QXCard(cardSurface(), parent), model_(model), card_(card) {
  setObjectName(QStringLiteral("deviceCard:") + card.deviceId);
  sharePicture(QStringLiteral("zv-deviceCard"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 18, 14);
  row->setSpacing(14);

  badge_ = new ui_kit::QXPlatformBadgeView(card.platform, 38, this);
  row->addWidget(badge_);

  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(8);
  title_ = new ui_kit::QXElidingLabel(card.title, 14.5, QFont::DemiBold, grey(0.12), this);
  title_->setObjectName(QStringLiteral("deviceTitle"));
  nameRow->addWidget(title_, 0);
  tag_ = new FilledLabel(QString(), 11, QFont::DemiBold, QXTheme::brandBlue(), Qt::transparent, 4, {6, 2, 6, 2}, this);
  tag_->setObjectName(QStringLiteral("deviceTag"));
  nameRow->addWidget(tag_);
  onlineTag_ = new OnlineTag(this);
  onlineTag_->setObjectName(QStringLiteral("deviceOnlineTag"));
  nameRow->addWidget(onlineTag_);
  nameRow->addStretch(1);
  column->addLayout(nameRow);
  caption_ = new ui_kit::QXElidingLabel(card.caption.value_or(QString()), 11.5, QFont::Normal,
                                        QXTheme::labelSecondary(), this);
  caption_->setObjectName(QStringLiteral("deviceCaption"));
  column->addWidget(caption_);
  row->addLayout(column, 1);

  tools_ = new QWidget(this);
  tools_->setObjectName(QStringLiteral("deviceTools"));
  auto* toolRow = new QHBoxLayout(tools_);
  toolRow->setContentsMargins(0, 0, 0, 0);
  toolRow->setSpacing(8);
  auto* connectButton = textButton(texts::connectDesktop(), ButtonStyle::prominent, QStringLiteral("connectButton"), tools_);
  auto* watchButton = textButton(texts::viewOnly(), ButtonStyle::bordered, QStringLiteral("viewOnlyButton"), tools_);
  auto* files = symbolButton(QStringLiteral("folder"), 15, grey(0.3), toolSheetTitle(ToolSheet::fileTransfer),
                             QStringLiteral("fileTransferButton"), tools_);
  auto* terminal = symbolButton(QStringLiteral("terminal"), 15, grey(0.3), texts::remoteTerminal(),
                                QStringLiteral("terminalButton"), tools_);
  power_ = symbolButton(QStringLiteral("power.circle"), 16, grey(0.3), texts::powerMenu(), QStringLiteral("powerButton"),
                        tools_);
  for (QWidget* w : {static_cast<QWidget*>(connectButton), static_cast<QWidget*>(watchButton),
                     static_cast<QWidget*>(files), static_cast<QWidget*>(terminal), static_cast<QWidget*>(power_)}) {
    toolRow->addWidget(w);
  }
  row->addWidget(tools_);
  auto* details = symbolButton(QStringLiteral("info.circle"), 16, grey(0.55), texts::deviceDetailsHelp(),
                               QStringLiteral("detailsButton"), this);
  row->addWidget(details);

  QObject::connect(connectButton, &QAbstractButton::clicked, this, [this] { model_.connect(card_.deviceId, false); });
  QObject::connect(watchButton, &QAbstractButton::clicked, this, [this] { model_.connect(card_.deviceId, true); });
  QObject::connect(files, &QAbstractButton::clicked, this, [this] { model_.openTool(ToolSheet::fileTransfer, card_.deviceId); });
  QObject::connect(terminal, &QAbstractButton::clicked, this, [this] { model_.openTool(ToolSheet::terminal, card_.deviceId); });
  QObject::connect(details, &QAbstractButton::clicked, this, [this] { model_.openTool(ToolSheet::inspector, card_.deviceId); });
  QObject::connect(power_, &QAbstractButton::clicked, this, [this] { openPowerMenu(); });
  setCard(card);
}

void DeviceCardView::setCard(const DeviceCard& card) {
  card_ = card;
  badge_->setPlatform(card.platform);
  badge_->setOpacity(card.badgeOpacity);
  title_->setText(card.title);
  title_->setColour(card.isOnline ? grey(0.12) : QXTheme::labelSecondary());
  caption_->setText(card.caption.value_or(QString()));
  caption_->setVisible(card.caption.has_value());
  tools_->setVisible(card.showsTools);
  showTag();
  setAccessibleName(card.title);
}

void DeviceCardView::showTag() {
  onlineTag_->setVisible(card_.tag == DeviceCard::Tag::online);
  tag_->setVisible(card_.tag != DeviceCard::Tag::online);
  if (card_.tag == DeviceCard::Tag::local) {
    tag_->setText(texts::localTag());
    tag_->setFont(ui_kit::uiFont(11, QFont::DemiBold));
    tag_->setColour(QXTheme::brandBlue());
    tag_->setFill(QXTheme::withOpacity(QXTheme::brandBlue(), 0.12));
  } else if (card_.tag == DeviceCard::Tag::offline) {
    tag_->setText(texts::offlineTag());
    tag_->setFont(ui_kit::uiFont(11));
    tag_->setColour(QXTheme::labelSecondary());
    tag_->setFill(QColor::fromRgbF(0, 0, 0, 0.05));
  }
}

void DeviceCardView::openPowerMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("powerMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const PowerMenuEntry& entry : powerMenuEntries()) {
    menu->addAction(entry.title, this,
                    [this, kind = entry.kind] { model_.requestPowerAction(kind, card_.deviceId); });
  }
  menu->popup(power_->mapToGlobal(QPoint(0, power_->height())));
}

}  // namespace zv::app::workbench::ui
