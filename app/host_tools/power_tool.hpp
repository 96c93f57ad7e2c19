#pragma once
// The host's power tool, "power.action": lock the screen, sleep, restart or shut down, without a confirmation
// on the host. Lock and sleep are started a moment after the reply, so that the reply still leaves; sleep is
// answered only once the system said it may sleep now. Restart and shut down wait for the system to take them.
#include <chrono>
#include <functional>
#include <memory>

#include "app/peer_rpc/peer_rpc_records.hpp"
#include "app/host_tools/blocking_work.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/platform/power/power_actions.hpp"

namespace zv::app::host_tools {

struct PowerSettings {
  std::shared_ptr<platform::PowerActions> power;  // none: every action but the lock fails
  // Locks the screen and waits to see it locked (a worker thread); none: the lock is not available.
  std::function<void()> lockScreen;
  std::chrono::milliseconds lockDelay{200};
  std::chrono::milliseconds sleepDelay{300};
};

class PowerTool : public HostToolHandler {
 public:
  explicit PowerTool(PowerSettings settings) : settings_(std::move(settings)) {}
  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;

 private:
  void later(std::chrono::milliseconds delay, std::function<void()> action);

  PowerSettings settings_;
  BlockingWork work_;
};

}  // namespace zv::app::host_tools
