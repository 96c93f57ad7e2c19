#include "app/workbench/ui/workbench_popovers.hpp"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXLabel;
using ui_kit::QXTheme;

namespace {

QWidget* column(QWidget* parent, int width) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  box->setFixedWidth(width);
  return box;
}

QLabel* headline(const QString& text, QWidget* parent) { return new QXLabel(text, 15, QFont::DemiBold, grey(0.1), parent); }

QLabel* secondary(const QString& text, qreal size, QWidget* parent) {
  return new QXLabel(text, size, QFont::Normal, QXTheme::labelSecondary(), parent);
}

QWidget* transferRow(const TransferRow& r, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  h->addWidget(new ui_kit::QXSymbolView(r.isUpload ? QStringLiteral("arrow.up.circle.fill") : QStringLiteral("arrow.down.circle.fill"),
                                        16, r.isUpload ? QXTheme::brandBlue() : QColor::fromRgbF(0.2, 0.7, 0.3), row));
  auto* v = new QVBoxLayout;
  v->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  top->addWidget(new ui_kit::QXElidingLabel(r.fileName, 12, QFont::Bold, grey(0.1), row), 1);
  top->addSpacing(4);
  auto* time = secondary(r.time, 10, row);
  time->setFont(ui_kit::uiMonospacedFont(10));
  top->addWidget(time);
  v->addLayout(top);
  v->addWidget(new ui_kit::QXElidingLabel(r.detail, 11, QFont::Normal, QXTheme::labelSecondary(), row));
  h->addLayout(v, 1);
  return row;
}

QWidget* notificationRow(const NotificationRow& n, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("notificationRow"));
  auto* v = new QVBoxLayout(row);
  v->setContentsMargins(0, 4, 0, 4);
  v->setSpacing(3);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  if (n.unread) {
    auto* dot = new FilledLabel(QString(), 1, QFont::Normal, Qt::transparent, QXTheme::systemRed(), 3, {}, row);
    dot->setObjectName(QStringLiteral("unreadDot"));
    dot->setAccessibleName(texts::unreadMark());
    dot->setFixedSize(6, 6);
    top->addWidget(dot);
  }
  top->addWidget(new ui_kit::QXElidingLabel(n.title, 13, QFont::Bold, grey(0.1), row), 1);
  top->addSpacing(8);
  auto* time = secondary(n.time, 11, row);
  time->setFont(ui_kit::uiMonospacedFont(11));
  top->addWidget(time);
  v->addLayout(top);
  auto* detail = secondary(n.detail, 12, row);
  detail->setWordWrap(true);
  v->addWidget(detail);
  return row;
}

QWidget* labelledValue(const QString& label, const QString& value, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(secondary(label, 12, row));
  h->addStretch(1);
  h->addWidget(new QXLabel(value, 12, QFont::Normal, grey(0.15), row));
  return row;
}

}  // namespace

QWidget* transferPopoverContent(DevicePageModel& model, QWidget* parent) {
  QWidget* box = column(parent, kTransferPopoverWidth - 28);
  auto* layout = static_cast<QVBoxLayout*>(box->layout());
  auto* header = new QHBoxLayout;
  header->addWidget(headline(texts::recentTransfers(), box));
  header->addStretch(1);
  auto* open = textButton(texts::openReceiveFolder(), ButtonStyle::borderless, QStringLiteral("popoverReceiveFolder"), box);
  open->setFont(ui_kit::uiFont(12));
  QObject::connect(open, &QAbstractButton::clicked, box, [&model] { model.openReceiveFolderFromPopover(); });
  header->addWidget(open);
  layout->addLayout(header);
  layout->addWidget(separatorLine(Qt::Horizontal, 0.08, box));
  const auto& rows = model.transfers().get();
  if (rows.empty()) {
    auto* empty = secondary(texts::noTransfers(), 12, box);
    empty->setWordWrap(true);
    empty->setContentsMargins(0, 16, 0, 16);
    layout->addWidget(empty);
  }
  for (const auto& r : rows) layout->addWidget(transferRow(r, box));
  return box;
}

QWidget* notificationPopoverContent(DevicePageModel& model, QWidget* parent) {
  QWidget* box = column(parent, kNotificationPopoverWidth - 28);
  auto* layout = static_cast<QVBoxLayout*>(box->layout());
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(headline(texts::notificationsTitle(), box));
  header->addStretch(1);
  const auto& rows = model.notifications().get();
  if (model.hasUnread().get()) {
    auto* read = textButton(texts::markAllRead(), ButtonStyle::borderless, QStringLiteral("markAllReadButton"), box);
    read->setFont(ui_kit::uiFont(12));
    QObject::connect(read, &QAbstractButton::clicked, box, [&model] { model.markAllNotificationsRead(); });
    header->addWidget(read);
  }
  if (!rows.empty()) {
    auto* clear = textButton(texts::clearNotifications(), ButtonStyle::borderless, QStringLiteral("clearNotificationsButton"), box);
    clear->setFont(ui_kit::uiFont(12));
    clear->setContentColor(QXTheme::labelSecondary());
    QObject::connect(clear, &QAbstractButton::clicked, box, [&model] { model.clearNotifications(); });
    header->addWidget(clear);
  }
  layout->addLayout(header);
  layout->addWidget(separatorLine(Qt::Horizontal, 0.08, box));
  if (rows.empty()) {
    auto* empty = secondary(texts::noNotifications(), 12, box);
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 18, 0, 18);
    layout->addWidget(empty);
    return box;
  }
  auto* scroll = new QScrollArea(box);
  scroll->setObjectName(QStringLiteral("notificationScroll"));
  scroll->setFocusPolicy(Qt::NoFocus);  // a list of texts, no stop of its own
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  for (const auto& n : rows) v->addWidget(notificationRow(n, list));
  scroll->setWidget(list);
  scroll->viewport()->setAutoFillBackground(false);
  list->adjustSize();
  // A list taller than the popover scrolls: its bar takes the right edge, and the times keep their gap from it.
  constexpr int kListHeight = 280;
  if (list->sizeHint().height() > kListHeight) v->setContentsMargins(0, 0, 10, 0);
  scroll->setFixedHeight(std::min(kListHeight, list->sizeHint().height()));
  layout->addWidget(scroll);
  return box;
}

QWidget* accountPopoverContent(DevicePageModel& model, QWidget* parent) {
  QWidget* box = column(parent, kAccountPopoverWidth - 28);
  auto* layout = static_cast<QVBoxLayout*>(box->layout());
  auto* who = new QHBoxLayout;
  who->setSpacing(10);
  who->addWidget(new ui_kit::QXSymbolView(QStringLiteral("person.crop.circle.fill"), 34, QXTheme::brandBlue(), box));
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new ui_kit::QXElidingLabel(model.accountName(), 15, QFont::DemiBold, grey(0.1), box);
  name->setObjectName(QStringLiteral("accountName"));
  names->addWidget(name);
  names->addWidget(new ui_kit::QXElidingLabel(model.accountEmail(), 12, QFont::Normal, QXTheme::labelSecondary(), box));
  who->addLayout(names, 1);
  layout->addLayout(who);
  layout->addWidget(separatorLine(Qt::Horizontal, 0.08, box));
  layout->addWidget(labelledValue(texts::statusLabel(), model.accountStatus(), box));
  layout->addWidget(labelledValue(texts::versionLabel(), model.versionLabel(), box));
  layout->addWidget(separatorLine(Qt::Horizontal, 0.08, box));
  auto* actions = new QHBoxLayout;
  auto* prefs = textButton(texts::preferences(), ButtonStyle::bordered, QStringLiteral("accountPreferencesButton"), box);
  auto* out = textButton(texts::signOut(), ButtonStyle::bordered, QStringLiteral("accountSignOutButton"), box);
  out->setContentColor(QXTheme::systemRed());
  actions->addWidget(prefs);
  actions->addStretch(1);
  actions->addWidget(out);
  layout->addLayout(actions);
  QObject::connect(prefs, &QAbstractButton::clicked, box, [&model] { model.openPreferencesFromPopover(); });
  QObject::connect(out, &QAbstractButton::clicked, box, [&model] { model.signOutFromPopover(); });
  return box;
}

}  // namespace zv::app::workbench::ui
