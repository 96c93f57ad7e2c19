#include "app/main/program_start.hpp"

#include "app/platform/url_scheme/url_relay.hpp"

namespace zv::app::shell {

QList<QUrl> openedAddresses(const QStringList& arguments) {
  QList<QUrl> addresses;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QUrl url(arguments[i], QUrl::StrictMode);
    if (platform::isRelayedUrl(url)) addresses.append(url);
  }
  return addresses;
}

QList<QUrl> addressesToHandOver(const QList<QUrl>& opened) {
  return opened.isEmpty() ? QList<QUrl>{kShowWindowAddress} : opened;
}

}  // namespace zv::app::shell
