#include "app/platform/testing/pipewire_session_test_support.hpp"

#include <filesystem>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

PipeWireSession::PipeWireSession(const std::vector<std::string>& env, const std::string& runtime,
                                 const std::string& logFolder) {
  pipewire_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire"}, env, -1, std::string(),
                                             logFolder + "/pipewire.log");
  // Generous: a loaded machine may take many seconds to start them.
  started_ = waitFor([&] { return !pipewire_->running() || std::filesystem::exists(runtime + "/pipewire-0"); }, 45000) &&
             pipewire_->running();
  if (!started_) return;
  wireplumber_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wireplumber"}, env, -1,
                                                std::string(), logFolder + "/wireplumber.log");
  // Linking waits for it: it is there once it is one of PipeWire's clients.
  const std::string clients = "PIPEWIRE_RUNTIME_DIR=" + runtime + " pw-cli ls Client 2>/dev/null";
  started_ = waitFor([&] {
    return !wireplumber_->running() || outputOf(clients).find("\"WirePlumber\"") != std::string::npos;
  }, 45000) && wireplumber_->running();
}

PipeWireSession::~PipeWireSession() {
  wireplumber_.reset();
  pipewire_.reset();
}

}  // namespace zv::app::platform::testing
