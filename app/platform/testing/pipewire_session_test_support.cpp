#include "app/platform/testing/pipewire_session_test_support.hpp"

#include <filesystem>

#include "app/platform/testing/xvfb_test_support.hpp"

namespace zv::app::platform::testing {

PipeWireSession::PipeWireSession(const std::vector<std::string>& env, const std::string& runtime,
                                 const std::string& logFolder) {
  pipewire_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/pipewire"}, env, -1, std::string(),
                                             logFolder + "/pipewire.log");
  // Generous: a loaded machine may take many seconds to start it.
  started_ = waitFor([&] { return !pipewire_->running() || std::filesystem::exists(runtime + "/pipewire-0"); }, 45000) &&
             pipewire_->running();
  if (!started_) return;
  wireplumber_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/wireplumber"}, env, -1,
                                                std::string(), logFolder + "/wireplumber.log");
}

PipeWireSession::~PipeWireSession() {
  wireplumber_.reset();
  pipewire_.reset();
}

}  // namespace zv::app::platform::testing
