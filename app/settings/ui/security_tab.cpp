#include "app/settings/ui/security_tab.hpp"

#include "app/settings/settings_texts.hpp"
#include "app/settings/ui/settings_widgets.hpp"

namespace zv::app::settings::ui {
namespace {

QString switchName(HostPolicy policy) {
  switch (policy) {
    case HostPolicy::allowHostControl: return QStringLiteral("allowHostControlSwitch");
    case HostPolicy::restrictFileTransfer: return QStringLiteral("restrictFileTransferSwitch");
    case HostPolicy::allowRemoteTerminal: return QStringLiteral("allowRemoteTerminalSwitch");
    case HostPolicy::autoPrivacyScreen: return QStringLiteral("autoPrivacyScreenSwitch");
    case HostPolicy::autoLockOnDisconnect: return QStringLiteral("autoLockOnDisconnectSwitch");
  }
  return {};
}

}  // namespace

SecurityTab::SecurityTab(SettingsWindowModel& model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("securityTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* policies = settingsCard(this);
  bool first = true;
  for (const HostPolicyRow& r : hostPolicyRows(model.privacyShieldAvailable())) {
    if (!first) cardColumn(policies)->addWidget(cardDivider(policies));
    first = false;
    auto* row = new SwitchRow(switchName(r.policy), r.title, r.caption, policies);
    const support::Property<bool>& value = model.hostPolicy(r.policy);
    row->toggle()->setOn(value.get() && r.available);
    row->toggle()->setEnabled(r.available);
    value.observe(row, [row, available = r.available](bool on) { row->toggle()->setOn(on && available); });
    connect(row->toggle(), &ui_kit::QXSwitch::toggledTo, this,
            [&model, policy = r.policy](bool on) { model.setHostPolicy(policy, on); });
    cardColumn(policies)->addWidget(row);
  }
  column->addWidget(policies);

  auto* lockCard = settingsCard(this);
  client_lock::ClientLock& lock = model.lock();
  auto* lockRow =
      new SwitchRow(QStringLiteral("clientLockSwitch"), texts::clientLockTitle(), texts::clientLockCaption(), lockCard);
  lockRow->toggle()->setOn(lock.clientLockEnabled().get());
  lock.clientLockEnabled().observe(lockRow, [lockRow](bool on) { lockRow->toggle()->setOn(on); });
  connect(lockRow->toggle(), &ui_kit::QXSwitch::toggledTo, this, [&model](bool on) { model.writeClientLockSwitch(on); });
  cardColumn(lockCard)->addWidget(lockRow);
  cardColumn(lockCard)->addWidget(cardDivider(lockCard));

  auto* passwordRow = new QWidget(lockCard);
  auto* row = new QHBoxLayout(passwordRow);
  row->setContentsMargins(16, 12, 16, 12);
  row->addWidget(titleLabel(texts::securityPasswordTitle(), passwordRow));
  row->addStretch();
  auto* button = smallButton(passwordButtonLabel(lock.hasPassword().get()), QStringLiteral("securityPasswordButton"),
                             passwordRow);
  lock.hasPassword().observe(button, [button](bool has) { button->setText(passwordButtonLabel(has)); });
  connect(button, &QAbstractButton::clicked, this, [&model] { model.openSetPasswordSheet(); });
  row->addWidget(button);
  cardColumn(lockCard)->addWidget(passwordRow);
  column->addWidget(lockCard);
}

}  // namespace zv::app::settings::ui
