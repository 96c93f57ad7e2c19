#pragma once
// The process's one connection to the Secret Service, which QtKeychain reaches through libsecret: libsecret
// keeps it (with its session) for the life of the process, so after the keyring daemon restarts every call would
// fail on a session that no longer exists. Dropping it makes the next call connect afresh.
namespace zv::app::platform {

void dropSecretServiceConnection();
// GLib ends a process with SIGTERM when the session bus connection it shares closes; the program decides for
// itself how it ends. Run on the thread that asks the Secret Service.
void keepRunningWhenTheSessionBusCloses();

}  // namespace zv::app::platform
