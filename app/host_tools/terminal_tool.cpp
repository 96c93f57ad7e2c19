#include "app/host_tools/terminal_tool.hpp"

#include "app/host_tools/host_tool_texts.hpp"
#include "app/support/json.hpp"

namespace zv::app::host_tools {

QCoro::Task<HostToolReply> TerminalTool::handle(HostToolRequest request) {
  if (request.method != u"term.exec") co_return unknownMethodReply(request.method);
  if (!settings_.allowed || !settings_.allowed()) co_return errorReply(texts::terminalDisabled());
  const auto decoded = support::json::decode<bridge::RemoteTerminalRequest>(request.params);
  if (!decoded) co_return errorReply(texts::badTerminalRequest());
  const qsizetype length = decoded->command.size();
  std::function<bridge::RemoteTerminalResponse(std::stop_token)> run =
      [command = decoded->command, cwd = decoded->cwd, environment = settings_.environment,
       limits = settings_.limits](std::stop_token stop) {
        return runShellCommand(command, cwd, environment, limits, stop);
      };
  // The tool may end while the command runs: nothing of it is used after the await.
  const auto log = settings_.log;
  auto done = work_.run(std::move(run));
  const auto reply = co_await std::move(done);
  if (!reply) co_return errorReply(texts::toolStopped());
  if (log) {
    log(QStringLiteral("远程终端命令：%1 个字符，退出码 %2，用时 %3 ms")
                      .arg(length)
                      .arg(reply->exit_code)
                      .arg(reply->duration_ms));
  }
  co_return jsonReply(reply->toJson());
}

}  // namespace zv::app::host_tools
