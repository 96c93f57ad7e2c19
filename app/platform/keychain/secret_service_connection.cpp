// Kept apart from the Qt code: GLib's headers use names that Qt defines as macros.
#include "app/platform/keychain/secret_service_connection.hpp"

#include <libsecret/secret.h>

namespace zv::app::platform {

void dropSecretServiceConnection() { secret_service_disconnect(); }

}  // namespace zv::app::platform
