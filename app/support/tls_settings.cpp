#include "app/support/tls_settings.hpp"

#include <QFile>

namespace zv::app::support {

QSslConfiguration tlsConfiguration(const QList<QSslCertificate>& extraCAs) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!extraCAs.isEmpty()) tls.addCaCertificates(extraCAs);
  return tls;
}

QList<QSslCertificate> loadCertificates(const QString& pemFile) {
  QFile file(pemFile);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

}  // namespace zv::app::support
