#pragma once
// The process's one connection to the Secret Service, which QtKeychain reaches through libsecret: libsecret
// keeps it (with its session) for the life of the process, so after the keyring daemon restarts every call would
// fail on a session that no longer exists. Dropping it makes the next call connect afresh.
namespace zv::app::platform {

void dropSecretServiceConnection();

}  // namespace zv::app::platform
