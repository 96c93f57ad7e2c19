#pragma once
// The update check's rules: the manifest's address and request, and what one answer means (a newer release, none,
// or a failure with its text). The manager runs the request and publishes the outcome.
#include <optional>
#include <variant>

#include <QString>
#include <QUrl>

#include "app/account/account_http.hpp"
#include "app/bridge/app_version.hpp"
#include "app/update/update_offer.hpp"

namespace zv::app::update {

// updateBase + "/downloads/release.json?t=" + the time; none unless that is an https address with a host.
std::optional<QUrl> manifestURL(const QUrl& updateBase, qint64 unixSeconds);
// "Cache-Control: no-cache" and the user agent "ZVRemote/<version> (Build <build>)".
account::HttpHeaders manifestRequestHeaders(const bridge::BundleVersion& running);

struct NewerRelease {
  ZVAvailableUpdateInfo offer;
};
struct NoNewerRelease {};
struct CheckFailure {
  QString message;
};
using CheckOutcome = std::variant<NewerRelease, NoNewerRelease, CheckFailure>;

// A transfer failure or an answer that is not a manifest: the network text; a status outside 2xx: the server
// text with it; an incomplete "linux" entry: the incomplete-information text; else the version gate decides.
CheckOutcome evaluateManifestAnswer(const account::AccountResult<account::HttpAnswer>& answer, const QUrl& updateBase,
                                    const bridge::BundleVersion& running);

}  // namespace zv::app::update
