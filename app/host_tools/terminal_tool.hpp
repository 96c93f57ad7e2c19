#pragma once
// The host's terminal tool, "term.exec": served only while the host's user allows remote terminal commands
// (asked afresh for every request); the command runs on a thread of its own, so that commands overlap. The log
// tells a command's length and outcome, never its text.
#include <functional>

#include "app/host_tools/blocking_work.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host_tools/remote_terminal.hpp"

namespace zv::app::host_tools {

struct TerminalSettings {
  std::function<bool()> allowed;  // none: never
  std::function<void(const QString&)> log;  // main thread; none: not logged
  TerminalEnvironment environment = userTerminalEnvironment();
  ShellProcessLimits limits;
};

class TerminalTool : public HostToolHandler {
 public:
  explicit TerminalTool(TerminalSettings settings) : settings_(std::move(settings)) {}
  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;

 private:
  TerminalSettings settings_;
  BlockingWork work_;
};

}  // namespace zv::app::host_tools
