#pragma once
// PipeWire and its session manager (WirePlumber, which links a stream to the node it asks for) for tests, with
// the environment given (its XDG_RUNTIME_DIR a private runtime folder, a private session bus), their logs in a
// folder. The test process finds it through PIPEWIRE_RUNTIME_DIR, which its owner sets.
#include <memory>
#include <string>
#include <vector>

#include "app/platform/testing/child_process_test_support.hpp"

namespace zv::app::platform::testing {

class PipeWireSession {
 public:
  PipeWireSession(const std::vector<std::string>& env, const std::string& runtime, const std::string& logFolder);
  ~PipeWireSession();
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;

  // False when PipeWire or WirePlumber did not come up.
  bool started() const { return started_; }

 private:
  bool started_ = false;
  std::unique_ptr<ChildProcess> pipewire_, wireplumber_;
};

}  // namespace zv::app::platform::testing
