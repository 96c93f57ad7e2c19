#pragma once
// The TLS settings every connection of the application uses (the account calls and the signaling socket): Qt's
// defaults over the system trust store, plus the CA certificates a test hands in (the test-only extra CA
// setting).
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace zv::app::support {

QSslConfiguration tlsConfiguration(const QList<QSslCertificate>& extraCAs);
// The certificates of a PEM file (none when it cannot be read).
QList<QSslCertificate> loadCertificates(const QString& pemFile);

}  // namespace zv::app::support
