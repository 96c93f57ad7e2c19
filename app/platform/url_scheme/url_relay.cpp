#include "app/platform/url_scheme/url_relay.hpp"

namespace zv::app::platform {

bool isRelayedUrl(const QUrl& url) {
  return url.isValid() && url.scheme().compare(u"zvremote", Qt::CaseInsensitive) == 0;
}

}  // namespace zv::app::platform
