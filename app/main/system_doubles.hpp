#pragma once
// System layers that touch nothing of the machine's (a keychain in memory, no hold on sleep, mains power, no
// autostart entry, no session signals, both permissions granted, help that opens nothing, a system check that
// answers what the test says, a folder chooser that answers what the test plants, a microphone that records
// nothing of the room's): for tests and benchmarks of the whole application in one process.
#include "app/platform/audio_recorder/fake_microphone.hpp"
#include "app/platform/folder_chooser/fake_folder_chooser.hpp"
#include "app/platform/keychain/fake_keychain.hpp"
#include "app/platform/login_item/fake_login_item.hpp"
#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/power/fake_power.hpp"
#include "app/platform/session_events/fake_session_events.hpp"
#include "app/platform/system_auth/fake_system_authenticator.hpp"
#include "app/main/app_container.hpp"

namespace zv::app::shell {

inline SystemLayers systemDoubles() {
  SystemLayers layers;
  layers.keychain = std::make_unique<platform::FakeKeychain>();
  layers.keepAwake = std::make_unique<platform::FakeKeepAwake>();
  layers.powerSource = std::make_unique<platform::FakePowerSource>();
  layers.loginItem = std::make_unique<platform::FakeLoginItem>();
  layers.sessionEvents = std::make_unique<platform::FakeSessionEvents>();
  layers.permissions = std::make_unique<platform::FakePermissionProbe>();
  layers.permissionHelp = std::make_unique<platform::FakePermissionHelp>();
  layers.systemAuth = std::make_unique<platform::FakeSystemAuthenticator>();
  layers.folderChooser = std::make_unique<platform::FakeFolderChooser>();
  layers.microphone = std::make_unique<platform::FakeMicrophone>();
  return layers;
}

}  // namespace zv::app::shell
