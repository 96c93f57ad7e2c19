#include "app/host_tools/terminal_tool.hpp"

#include "app/host_tools/host_tool_texts.hpp"
#include "app/peer_rpc/method_table.hpp"
#include "app/support/json.hpp"

namespace zv::app::host_tools {

// A caller's place among the running commands, given back when its call ends.
class TerminalTool::Slot {
 public:
  Slot(std::shared_ptr<Running> running, QString caller) : running_(std::move(running)), caller_(std::move(caller)) {
    ++running_->byCaller[caller_];
    ++running_->total;
  }
  ~Slot() {
    if (--running_->byCaller[caller_] == 0) running_->byCaller.erase(caller_);
    --running_->total;
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::shared_ptr<Running> running_;
  QString caller_;
};

QCoro::Task<HostToolReply> TerminalTool::handle(HostToolRequest request) {
  if (!peer_rpc::methods::termExec.is(request.method)) co_return unknownMethodReply(request.method);
  if (!settings_.allowed || !settings_.allowed()) co_return errorReply(texts::terminalDisabled());
  const auto decoded = support::json::decode<peer_rpc::RemoteTerminalRequest>(request.params);
  if (!decoded) co_return errorReply(texts::badTerminalRequest());
  const QString caller = request.callerDeviceId.toLower();
  if (running_->total >= settings_.running.total) co_return errorReply(texts::terminalBusy());
  if (const auto it = running_->byCaller.find(caller);
      it != running_->byCaller.end() && it->second >= settings_.running.perCaller) {
    co_return errorReply(texts::terminalCallerBusy(settings_.running.perCaller));
  }
  const Slot slot(running_, caller);
  const qsizetype length = decoded->command.size();
  std::function<peer_rpc::RemoteTerminalResponse(std::stop_token)> run =
      [command = decoded->command, cwd = decoded->cwd, environment = settings_.environment, limits = settings_.limits](
          std::stop_token stop) { return runShellCommand(command, cwd, environment, limits, stop); };
  // The tool may end while the command runs: nothing of it is used after the await.
  const auto log = settings_.log;
  auto done = work_.run(std::move(run));
  const auto reply = co_await std::move(done);
  if (!reply) co_return errorReply(texts::toolStopped());
  if (log) {
    log(texts::terminalCommandLog(length, reply->exit_code, reply->duration_ms));
  }
  co_return jsonReply(support::json::toJson(*reply));
}

}  // namespace zv::app::host_tools
