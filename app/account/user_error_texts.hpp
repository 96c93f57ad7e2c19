#pragma once
// The one place where a failure becomes the short sentence the user sees: account and device calls, and the
// error codes of the browser sign-in. Raw texts that are passed on lose their web addresses first.
#include <QString>

#include "app/account/app_error.hpp"

namespace zv::app::account {

// Whether the text holds a CJK unified ideograph (U+4E00 to U+9FFF): a server that already speaks to the user.
bool containsCJKCharacters(const QString& text);
QString friendlyUserError(const AppError& error);
// An error code of the browser sign-in endpoints, matched exactly.
QString appleAuthErrorMessage(const QString& code);

}  // namespace zv::app::account
