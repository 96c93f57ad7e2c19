// Kept apart from the Qt code: GLib's headers use names that Qt defines as macros.
#include "app/platform/keychain/secret_service_connection.hpp"

#include <libsecret/secret.h>

namespace zv::app::platform {

void dropSecretServiceConnection() { secret_service_disconnect(); }

void keepRunningWhenTheSessionBusCloses() {
  // GLib keeps the shared connection only while someone holds it: this reference is kept for the process, so
  // that libsecret gets this connection and not a new one that would end the process again.
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
}

}  // namespace zv::app::platform
