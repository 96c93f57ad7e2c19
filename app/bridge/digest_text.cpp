#include "app/bridge/digest_text.hpp"

namespace zv::app::bridge {

QStringList sha256HexString(const QByteArray& digest) {
  QStringList texts;
  texts.reserve(digest.size());
  for (const char byte : digest) texts.append(QStringLiteral("%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0')));
  return texts;
}

}  // namespace zv::app::bridge
