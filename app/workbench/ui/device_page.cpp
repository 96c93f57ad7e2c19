#include "app/workbench/ui/device_page.hpp"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/brand_logo_view.hpp"
#include "app/ui_kit/divider.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/workbench/device_page_texts.hpp"
#include "app/workbench/ui/device_list_view.hpp"
#include "app/workbench/ui/header_bar.hpp"
#include "app/workbench/ui/page_pieces.hpp"

namespace zv::app::workbench::ui {

using ui_kit::QXTheme;

namespace {

// A sidebar row: symbol, title, and a faint brand fill while selected; the whole padded row takes the click.
class SidebarRow : public QAbstractButton {
 public:
  SidebarRow(const QString& symbol, const QString& title, bool selected, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    selected_ = selected;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 9, 12, 9);
    row->setSpacing(10);
    auto* icon = new ui_kit::QXSymbolView(symbol, 15, QXTheme::brandBlue(), this);
    icon->setFixedWidth(20);
    row->addWidget(icon);
    row->addWidget(new ui_kit::QXLabel(title, 13.5, selected ? QFont::DemiBold : QFont::Normal,
                                       selected ? QXTheme::brandBlue() : grey(0.14), this));
    row->addStretch(1);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!selected_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QXTheme::withOpacity(QXTheme::brandBlue(), 0.09));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }

 private:
  bool selected_ = false;
};

QWidget* sidebar(DevicePageModel& model, QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("sidebar"));
  bar->setFixedWidth(DevicePage::kSidebarWidth);
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, QXTheme::sidebarBg());
  bar->setPalette(p);
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(12, 16, 12, 16);
  column->setSpacing(6);
  auto* brand = new QHBoxLayout;
  brand->setContentsMargins(10, 0, 10, 6);
  brand->setSpacing(9);
  auto* logo = new ui_kit::QXBrandLogoView(26, bar);
  brand->addWidget(logo);
  brand->addWidget(new ui_kit::QXLabel(QStringLiteral("ZVRemote"), 15, QFont::Bold, grey(0.12), bar));
  brand->addStretch(1);
  column->addLayout(brand);
  // The one section; selected from the first frame.
  auto* section = new SidebarRow(QStringLiteral("laptopcomputer.and.iphone"), texts::allDevices(), true, bar);
  section->setObjectName(QStringLiteral("sectionAllDevices"));
  column->addWidget(section);
  column->addStretch(1);
  auto* divider = separatorLine(Qt::Horizontal, 0.1, bar);
  column->addWidget(divider);
  column->setAlignment(divider, Qt::AlignHCenter);
  auto* prefs = new SidebarRow(QStringLiteral("gearshape.fill"), texts::preferences(), false, bar);
  prefs->setObjectName(QStringLiteral("preferencesRow"));
  QObject::connect(prefs, &QAbstractButton::clicked, bar, [&model] { model.openSettings(); });
  column->addWidget(prefs);
  return bar;
}

}  // namespace

DevicePage::DevicePage(DevicePageModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("devicePage"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(sidebar(model, this));
  row->addWidget(separatorLine(Qt::Vertical, 0.06, this));
  auto* main = new QVBoxLayout;
  main->setSpacing(0);
  header_ = new HeaderBar(model, this);
  main->addWidget(header_);
  main->addWidget(separatorLine(Qt::Horizontal, 0.05, this));
  list_ = new DeviceListView(model, this);
  main->addWidget(list_, 1);
  row->addLayout(main, 1);
  model.pendingPowerAction().observe(this, [this](const std::optional<PendingPowerAction>& p) { showPowerConfirmation(p); });
}

void DevicePage::showPowerConfirmation(const std::optional<PendingPowerAction>& pending) {
  if (confirmation_) {
    // Closing the old dialog must not cancel the action that replaces it.
    confirmation_->disconnect(this);
    confirmation_->close();
  }
  if (!pending) return;
  auto* box = new QMessageBox(QMessageBox::NoIcon, model_.powerDialogTitle(),
                              powerConfirmationText(pending->action), QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("powerConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  // The title is the dialog's first line as well: a window-modal sheet shows no window title.
  box->setText(model_.powerDialogTitle());
  box->setInformativeText(powerConfirmationText(pending->action));
  QPushButton* confirm = box->addButton(powerConfirmButtonTitle(pending->action),
                                        powerConfirmIsDestructive(pending->action) ? QMessageBox::DestructiveRole
                                                                                   : QMessageBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("confirmPowerButton"));
  QPushButton* cancel = box->addButton(texts::cancel(), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancelPowerButton"));
  box->setEscapeButton(cancel);
  connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
    if (clicked == confirm) {
      model_.confirmPendingPowerAction();
    } else {
      model_.cancelPendingPowerAction();
    }
  });
  // Any other way of closing it cancels.
  connect(box, &QDialog::finished, this, [this] { model_.cancelPendingPowerAction(); });
  confirmation_ = box;
  box->open();
}

}  // namespace zv::app::workbench::ui
