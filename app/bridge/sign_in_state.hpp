#pragma once
// The sign-in as the views see it: a request running, the registration code's progress, the last refusal, and
// what the keychain gave back once the window was up. Main thread; the account module's actions and the service
// write it, views read it.
#include <optional>

#include <QString>

#include "app/support/property.hpp"

namespace zv::app::bridge {

struct SignInState {
  support::Property<std::optional<QString>> authError;
  // A sign-in request runs; a registration code is being requested; seconds until the next code may be requested
  // (0 allows it); the notice after a code was sent.
  support::Property<bool> isBusyAuth{false};
  support::Property<bool> isSendingRegisterCode{false};
  support::Property<int> registerCodeCooldown{0};
  support::Property<std::optional<QString>> registerCodeNotice;
  // A speech-recognition key is stored.
  support::Property<bool> hasConfiguredVoiceKey{false};
  // The token and the identity were taken from the keychain (which is asked only once the window is up); until
  // then the service is signed out.
  support::Property<bool> storedSecretsRestored{false};
};

}  // namespace zv::app::bridge
