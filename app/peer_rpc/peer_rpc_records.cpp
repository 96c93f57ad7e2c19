#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::peer_rpc {

QString RemoteDisplayItem::shortLabel() const {
  QString label = QStringLiteral("屏幕 ") + QString::number(index);
  if (is_main) label += QStringLiteral("（主屏）");
  return label;
}

QString RemoteDisplayItem::detailSubtitle() const {
  const QString size = QString::number(width) + QStringLiteral("×") + QString::number(height);
  const QString trimmed = name.trimmed();
  return trimmed.isEmpty() ? size : trimmed + QStringLiteral(" · ") + size;
}

QString RemoteWindowItem::displayBadgeTitle() const {
  if (!app_name.isEmpty()) return app_name;
  const QString title = window_title.trimmed();
  return title.isEmpty() ? QStringLiteral("窗口") : title;
}

}  // namespace zv::app::peer_rpc
