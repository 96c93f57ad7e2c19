#pragma once
// A failure as the user-text mapping tells them apart: a refusal by the account server, a failure of the HTTP
// transfer itself, or anything else with its own description.
#include <optional>
#include <variant>

#include <QNetworkReply>
#include <QString>

namespace zv::app::account {

// The account server answered with an error ("ZVAuthHTTP"): `status` is the HTTP status, 0 when the answer was
// not HTTP; `message` the server's text.
struct AuthHttpError {
  int status = 0;
  QString message;
  std::optional<int> retryAfterSecs;
};

// The transfer failed before an answer came; the codes the texts tell apart.
enum class UrlErrorCode {
  notConnectedToInternet,
  timedOut,
  cannotFindHost,
  cannotConnectToHost,
  networkConnectionLost,
  secureConnectionFailed,
  cancelled,
  other,
};

struct UrlLoadingError {
  UrlErrorCode code = UrlErrorCode::other;
  QString description;
};

// Any other failure, described in words.
struct DescribedError {
  QString description;
};

using AppError = std::variant<AuthHttpError, UrlLoadingError, DescribedError>;

// The code of a failed Qt network transfer.
UrlErrorCode urlErrorCode(QNetworkReply::NetworkError error);

}  // namespace zv::app::account
