#include "app/workbench/ui/header_bar.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include "app/ui_kit/card.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/workbench_popovers.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

namespace {

// Green while connected, orange otherwise.
class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
  void setConnected(bool connected) {
    if (connected == connected_) return;
    connected_ = connected;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(connected_ ? QColor::fromRgbF(0.2, 0.78, 0.35) : QColor::fromRgbF(1, 0.58, 0));
    p.drawEllipse(rect());
  }

 private:
  bool connected_ = false;
};

// A symbol button with a mark (a count, a dot) on its top-right corner, moved out by (dx, dy).
class CornerMarkBox : public QWidget {
 public:
  CornerMarkBox(QWidget* button, QWidget* mark, int dx, int dy, QWidget* parent) : QWidget(parent), mark_(mark) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, dy, dx, 0);
    layout->addWidget(button);
    mark->setParent(this);
  }
  void placeMark() {
    mark_->adjustSize();
    mark_->move(width() - mark_->width(), 0);
    mark_->raise();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    placeMark();
  }

 private:
  QWidget* mark_;
};

}  // namespace

HeaderBar::HeaderBar(DevicePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("headerBar"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 12, 24, 12);

  auto* title = new ui_kit::QXLabel(texts::allDevices(), 16, QFont::Bold, grey(0.12), this);
  title->setObjectName(QStringLiteral("headerTitle"));
  row->addWidget(title);
  row->addSpacing(10);
  auto* dot = new StatusDot(this);
  dot->setObjectName(QStringLiteral("statusDot"));
  row->addWidget(dot);
  row->addSpacing(10);
  auto* rtt = new ui_kit::QXLabel(QString(), 11, QFont::Normal, QXTheme::labelSecondary(), this);
  rtt->setObjectName(QStringLiteral("roundTripText"));
  rtt->setFont(ui_kit::uiMonospacedFont(11));
  row->addWidget(rtt);
  row->addStretch(1);
  auto* toast = new FilledLabel(QString(), 12, QFont::Normal, QXTheme::brandBlue(),
                                QXTheme::withOpacity(QXTheme::brandBlue(), 0.1), 100, {10, 4, 10, 4}, this);
  toast->setObjectName(QStringLiteral("toast"));
  row->addWidget(toast);
  row->addSpacing(8);

  auto* capsule = new ui_kit::QXCard({.fill = ui_kit::Surface::colour(QXTheme::srgb(0.965, 0.968, 0.978)),
                                      .outline = QColor::fromRgbF(0, 0, 0, 0.07),
                                      .outlineWidth = 1,
                                      .cornerRadius = 100},
                                     this);
  capsule->setObjectName(QStringLiteral("toolbarCapsule"));
  auto* tools = new QHBoxLayout(capsule);
  tools->setContentsMargins(16, 8, 16, 8);
  tools->setSpacing(16);
  // Made in the order they are drawn, each boxed button with its box, so that the accessible tree (which follows
  // the order of the capsule's children) reads them left to right as Tab reaches them.
  auto* folder = symbolButton(QStringLiteral("folder"), 14, grey(0.25), texts::openTransfers(),
                              QStringLiteral("transfersButton"), capsule);
  auto* bell = symbolButton(QStringLiteral("bell"), 14, grey(0.25), texts::openNotifications(),
                            QStringLiteral("notificationsButton"), capsule);
  auto* badge = new FilledLabel(QString(), 9, QFont::Bold, Qt::white, QXTheme::systemRed(), 100, {4, 1, 4, 1}, nullptr);
  badge->setObjectName(QStringLiteral("unreadBadge"));
  auto* bellBox = new CornerMarkBox(bell, badge, 6, 5, capsule);
  auto* person = symbolButton(QStringLiteral("person.crop.circle"), 15, grey(0.25), texts::openAccount(),
                              QStringLiteral("accountButton"), capsule);
  auto* menuButton = symbolButton(QStringLiteral("line.3.horizontal"), 14, grey(0.25), texts::mainMenu(),
                                  QStringLiteral("mainMenuButton"), capsule);
  auto* updateDot = new FilledLabel(QString(), 1, QFont::Normal, Qt::transparent, QXTheme::systemRed(), 3, {}, nullptr);
  updateDot->setObjectName(QStringLiteral("updateDot"));
  updateDot->setFixedSize(6, 6);
  auto* menuBox = new CornerMarkBox(menuButton, updateDot, 4, 3, capsule);
  tools->addWidget(folder);
  tools->addWidget(bellBox);
  tools->addWidget(person);
  tools->addWidget(menuBox);
  row->addWidget(capsule);

  // Each item follows its own value.
  dot->setConnected(model.connected().get());
  model.connected().observe(dot, [dot](const bool& c) { dot->setConnected(c); });
  const auto showRtt = [rtt](const std::optional<QString>& text) {
    rtt->setText(text.value_or(QString()));
    rtt->setVisible(text.has_value());
  };
  showRtt(model.roundTrip().get());
  model.roundTrip().observe(rtt, showRtt);
  const auto showToast = [toast](const std::optional<QString>& text) {
    toast->setText(text.value_or(QString()));
    toast->setVisible(text.has_value());
  };
  showToast(model.toastMessage().get());
  model.toastMessage().observe(toast, showToast);
  const auto placeBadge = [badge, bellBox](const std::optional<QString>& text) {
    badge->setText(text.value_or(QString()));
    bellBox->placeMark();
    badge->setVisible(text.has_value());
  };
  placeBadge(model.unreadBadge().get());
  model.unreadBadge().observe(badge, placeBadge);
  const auto showDot = [updateDot](const bool& shown) { updateDot->setVisible(shown); };
  showDot(model.hasUpdate().get());
  model.hasUpdate().observe(updateDot, showDot);

  popovers_ = {{&model.showTransferPopover, folder, kTransferPopoverWidth, &transferPopoverContent, {}},
               {&model.showNotificationPopover, bell, kNotificationPopoverWidth, &notificationPopoverContent, {}},
               {&model.showAccountPopover, person, kAccountPopoverWidth, &accountPopoverContent, {}}};
  for (Popover& p : popovers_) wirePopover(p);
  const auto rebuild = [this](const auto&) { rebuildOpenPopovers(); };
  model.transfers().observe(this, rebuild);
  model.notifications().observe(this, rebuild);
  model.hasUnread().observe(this, rebuild);
  model.connected().observe(this, rebuild);

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("mainMenu"));
  connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
  fillMenu();
  connect(menuButton, &QAbstractButton::clicked, this,
          [this, menuButton] { menu_->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height() + 4))); });
}

ui_kit::QXPopover* HeaderBar::popover(const support::Property<bool>& flag) const {
  for (const Popover& p : popovers_) {
    if (p.flag == &flag) return p.open && p.open->isVisible() ? p.open.data() : nullptr;
  }
  return nullptr;
}

void HeaderBar::wirePopover(Popover& p) {
  Popover* entry = &p;
  connect(p.button, &QAbstractButton::clicked, this, [entry] { entry->flag->set(!entry->flag->get()); });
  p.flag->observe(this, [this, entry](const bool& shown) { showPopover(*entry, shown); });
}

void HeaderBar::showPopover(Popover& p, bool shown) {
  if (!shown) {
    if (p.open) p.open->close();
    return;
  }
  if (p.open) return;
  auto* popover = new ui_kit::QXPopover(p.width, 14, 10, this);
  popover->setAttribute(Qt::WA_DeleteOnClose);
  // The click that closes it does not reach the button below (which would open it again).
  popover->setAttribute(Qt::WA_NoMouseReplay);
  popover->content()->addWidget(p.content(model_, popover));
  support::Property<bool>* flag = p.flag;
  connect(popover, &ui_kit::QXPopover::closed, this, [flag] { flag->set(false); });
  p.open = popover;
  popover->openBelow(p.button);
}

void HeaderBar::rebuildOpenPopovers() {
  for (Popover& p : popovers_) {
    if (!p.open) continue;
    QLayoutItem* old = p.open->content()->takeAt(0);
    delete old->widget();
    delete old;
    p.open->content()->addWidget(p.content(model_, p.open));
    p.open->openBelow(p.button);
  }
}

void HeaderBar::fillMenu() {
  menu_->clear();
  const auto add = [this](const QString& text, const char* name, auto action) {
    QAction* item = menu_->addAction(text, this, action);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  QAction* settings = add(texts::settingsItem(), "settingsItem", [this] { model_.openSettings(); });
  // Shown beside the item; the key itself is the program's, so the item's copy of it never fires.
  settings->setShortcut(QKeySequence(texts::settingsShortcut()));
  settings->setShortcutContext(Qt::WidgetShortcut);
  settings->setShortcutVisibleInContextMenu(true);
  add(model_.updateItemText().get(), "updateItem", [this] { model_.chooseUpdateItem(); });
  add(texts::openReceiveFolder(), "receiveFolderItem", [this] { model_.openReceiveFolder(); });
  if (model_.showsLockItem().get()) add(texts::lockClientNow(), "lockItem", [this] { model_.lockClientNow(); });
  menu_->addSeparator();
  add(texts::refreshDevices(), "refreshItem", [this] { model_.refreshDevicesAndPreviews(); });
  menu_->addSeparator();
  add(texts::signOutItem(), "signOutItem", [this] { model_.logout(); });
}

}  // namespace zv::app::workbench::ui
