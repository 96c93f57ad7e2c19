#include "app/bridge/preferences.hpp"

#include <algorithm>
#include <optional>

namespace zv::app::bridge {
namespace {

const std::vector<ZVQuickToolKind> kDefaultQuickToolOrder = {
    ZVQuickToolKind::fileTransfer, ZVQuickToolKind::viewOnly,   ZVQuickToolKind::terminal, ZVQuickToolKind::restart,
    ZVQuickToolKind::shutdown,     ZVQuickToolKind::lockScreen, ZVQuickToolKind::sleep};

// Only a list of texts counts; an INI file gives a list of one back as that one text.
std::optional<QStringList> storedTexts(const QVariant& stored) {
  switch (stored.typeId()) {
    case QMetaType::QString:
      return QStringList{stored.toString()};
    case QMetaType::QStringList:
      return stored.toStringList();
    case QMetaType::QVariantList: {
      QStringList texts;
      for (const QVariant& item : stored.toList()) {
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        texts << item.toString();
      }
      return texts;
    }
    default:
      return std::nullopt;
  }
}

std::vector<ZVQuickToolKind> restoreQuickToolOrder(const QVariant& stored) {
  const auto texts = storedTexts(stored);
  if (!texts) return kDefaultQuickToolOrder;
  std::vector<ZVQuickToolKind> order;
  for (const QString& text : *texts) {
    if (const auto kind = quickToolKindFromRaw(text)) order.push_back(*kind);
  }
  for (const ZVQuickToolKind kind : allQuickToolKinds()) {
    if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
  }
  return order;
}

}  // namespace

Preferences::Preferences(QSettings& settings, const QString& defaultServerURL, const QStringList& retiredServerURLs,
                         bool defaultRoleIsDesktop)
    : settings_(settings) {
  QSettings& s = settings;
  const QString storedServer = s.value("zv.serverURL").toString().trimmed();
  if (!storedServer.isEmpty() && !retiredServerURLs.contains(storedServer)) {
    serverURL.set(storedServer);
  } else {
    serverURL.set(defaultServerURL);
    s.setValue("zv.serverURL", defaultServerURL);
  }
  email.set(s.value("zv.email").toString());
  displayName.set(s.value("zv.displayName").toString());
  if (defaultRoleIsDesktop) {
    allowHostControl_.set(s.contains("zv.allowHostControl") ? s.value("zv.allowHostControl").toBool() : true);
  } else {
    allowHostControl_.set(false);
  }
  if (s.contains("zv.ios.bgAutoDisconnectMinutes")) {
    backgroundAutoDisconnectMinutes.set(std::max(0, s.value("zv.ios.bgAutoDisconnectMinutes").toInt()));
  }
  quickToolOrder.set(restoreQuickToolOrder(s.value("zv.quickToolOrder")));

  // From here on every assignment goes to its key; the restore itself wrote nothing back.
  QSettings* store = &settings;
  serverURL.setWriteThrough([store](const QString& v) { store->setValue("zv.serverURL", v); });
  email.setWriteThrough([store](const QString& v) { store->setValue("zv.email", v); });
  displayName.setWriteThrough([store](const QString& v) { store->setValue("zv.displayName", v); });
  quickToolOrder.setWriteThrough([store](const std::vector<ZVQuickToolKind>& order) {
    QStringList raw;
    for (const ZVQuickToolKind kind : order) raw << rawValue(kind);
    store->setValue("zv.quickToolOrder", raw);
  });
  backgroundAutoDisconnectMinutes.setWriteThrough(
      [store](const int& v) { store->setValue("zv.ios.bgAutoDisconnectMinutes", v); });
}

void Preferences::storeAllowHostControl(bool allowed) {
  allowHostControl_.set(allowed);
  settings_.setValue("zv.allowHostControl", allowed);
}

}  // namespace zv::app::bridge
