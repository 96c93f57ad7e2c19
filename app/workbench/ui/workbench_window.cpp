#include "app/workbench/ui/workbench_window.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/client_lock/ui/client_lock_screen.hpp"
#include "app/ui_kit/message_row.hpp"
#include "app/ui_kit/window_accessible.hpp"
#include "app/workbench/ui/device_page.hpp"
#include "app/workbench/ui/pending_screen.hpp"
#include "app/workbench/ui/permission_gate_page.hpp"
#include "app/workbench/ui/sign_in_panel.hpp"
#include "app/workbench/window_size.hpp"
#include "app/workbench/workbench_texts.hpp"

namespace zv::app::workbench::ui {

WorkbenchWindow::WorkbenchWindow(WorkbenchModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      noticeBar_(new QWidget(this)),
      noticeText_(new ui_kit::QXMessageRow(ui_kit::QXMessageRow::Kind::notice, QString(), noticeBar_)),
      stack_(new QStackedWidget(this)) {
  ui_kit::markAsWindow(this);
  setObjectName(QStringLiteral("workbenchWindow"));
  setWindowTitle(texts::windowTitle());
  fitMinimumToScreen();
  resize(windowOpeningSize(availableRoom()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(noticeBar_);
  layout->addWidget(stack_);

  noticeBar_->setObjectName(QStringLiteral("windowNotice"));
  noticeText_->setObjectName(QStringLiteral("windowNoticeText"));
  auto* dismiss = new QPushButton(texts::dismissNotice(), noticeBar_);
  dismiss->setObjectName(QStringLiteral("windowNoticeDismiss"));
  connect(dismiss, &QPushButton::clicked, this, [this] { model_.dismissNotice(); });
  auto* noticeLayout = new QHBoxLayout(noticeBar_);
  noticeLayout->setContentsMargins(12, 8, 12, 8);
  noticeLayout->addWidget(noticeText_, 1);
  noticeLayout->addWidget(dismiss, 0, Qt::AlignVCenter);
  showNotice(model.notice().get());
  model.notice().observe(this, [this](const std::optional<QString>& notice) { showNotice(notice); });

  pages_[Screen::signIn] = new SignInPanel(model.signIn(), stack_);
  pages_[Screen::permissionGate] = new PermissionGatePage(model.permissionGate(), stack_);
  if (auto* lock = model.lockScreen()) pages_[Screen::clientLock] = new client_lock::ui::ClientLockScreen(*lock, stack_);
  pages_[Screen::workbench] = new DevicePage(model.devicePage(), stack_);
  for (const Screen s : {Screen::session, Screen::clientLock, Screen::workbench}) {
    if (!pages_.contains(s)) pages_[s] = new PendingScreen(s, stack_);
  }
  for (const auto& [screen, page] : pages_) stack_->addWidget(page);

  showScreen(model.screen().get());
  model.screen().observe(this, [this](const Screen& screen) { showScreen(screen); });
}

QWidget* WorkbenchWindow::page(Screen screen) const { return pages_.at(screen); }

void WorkbenchWindow::replacePage(Screen screen, QWidget* page) {
  QWidget* old = pages_.at(screen);
  stack_->insertWidget(stack_->indexOf(old), page);
  pages_[screen] = page;
  delete old;
  showScreen(model_.screen().get());
}

void WorkbenchWindow::showScreen(Screen screen) { stack_->setCurrentWidget(pages_.at(screen)); }

void WorkbenchWindow::showNotice(const std::optional<QString>& notice) {
  noticeText_->setText(notice.value_or(QString()));
  noticeText_->setAccessibleName(notice.value_or(QString()));
  noticeBar_->setVisible(notice.has_value());
}

QSize WorkbenchWindow::availableRoom() const {
  const QScreen* on = screen();
  if (!on) return {};
  // The frame is known once the desktop has framed the window; before that, only the free area counts.
  const QSize frame = frameGeometry().size() - geometry().size();
  return on->availableGeometry().size() - frame.expandedTo(QSize(0, 0));
}

void WorkbenchWindow::fitMinimumToScreen() { setMinimumSize(windowMinimum(availableRoom())); }

void WorkbenchWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!followsScreen_ && windowHandle()) {
    followsScreen_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitMinimumToScreen(); });
  }
  fitMinimumToScreen();
  model_.handleAppear();
}

void WorkbenchWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.handleDisappear();
}

}  // namespace zv::app::workbench::ui
