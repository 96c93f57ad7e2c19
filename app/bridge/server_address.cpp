#include "app/bridge/server_address.hpp"

#include <QRegularExpression>

namespace zv::app::bridge {

QStringList authBaseURLCandidates(const QString& serverAddress) {
  static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
  QString base = serverAddress.trimmed();
  base.remove(trailingSlashes);
  if (base.isEmpty()) return {};
  if (base.toLower().startsWith(u"https://")) return {base, base};
  return {base};
}

}  // namespace zv::app::bridge
