#pragma once
// The host's terminal tool, "term.exec": served only while the host's user allows remote terminal commands
// (asked afresh for every request); the command runs on a thread of its own, so that commands overlap, up to a
// few at once per caller and a few more in all; the rest are refused at once. The log tells a command's length
// and outcome, never its text.
#include <functional>
#include <map>
#include <memory>

#include "app/host_tools/blocking_work.hpp"
#include "app/host_tools/host_tool_handler.hpp"
#include "app/host_tools/remote_terminal.hpp"

namespace zv::app::host_tools {

struct TerminalLimits {
  int perCaller = 4;
  int total = 16;
};

struct TerminalSettings {
  std::function<bool()> allowed;  // none: never
  std::function<void(const QString&)> log;  // main thread; none: not logged
  TerminalEnvironment environment = userTerminalEnvironment();
  ShellProcessLimits limits;
  TerminalLimits running;
};

class TerminalTool : public HostToolHandler {
 public:
  explicit TerminalTool(TerminalSettings settings) : settings_(std::move(settings)) {}
  QCoro::Task<HostToolReply> handle(HostToolRequest request) override;
  // Running commands are stopped.
  void close() override { work_.close(); }

 private:
  // The commands running now, by caller (main thread); shared with the calls, which may end after the tool.
  struct Running {
    std::map<QString, int> byCaller;
    int total = 0;
  };
  class Slot;
  TerminalSettings settings_;
  std::shared_ptr<Running> running_ = std::make_shared<Running>();
  BlockingWork work_;
};

}  // namespace zv::app::host_tools
