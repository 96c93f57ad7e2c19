#include "app/account/display_texts.hpp"

#include <QStringList>

namespace zv::app::account {

QString prettyPath(const QString& path) {
  if (!path.startsWith(u"/Users/") && !path.startsWith(u"/home/")) return path;
  const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
  if (pieces.size() < 2) return path;
  const QString rest = pieces.mid(2).join(u'/');
  return rest.isEmpty() ? QStringLiteral("~") : QStringLiteral("~/") + rest;
}

}  // namespace zv::app::account
