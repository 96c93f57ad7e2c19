#include "app/tools_sheets/remote_terminal_model.hpp"

#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets {

RemoteTerminalModel::RemoteTerminalModel(RemoteTerminalService& service, bridge::RemoteDeviceModel device,
                                         QObject* parent)
    : QObject(parent), service_(service), device_(std::move(device)) {
  commandInput.observe(this, [this](const auto&) { updateCanRun(); });
  isRunning.observe(this, [this](const auto&) { updateCanRun(); });
}

RemoteTerminalModel::~RemoteTerminalModel() { close(); }

void RemoteTerminalModel::close() { tasks_.cancelAll(); }

QString RemoteTerminalModel::deviceTitle() const { return service_.displayTitle(service_.currentRecord(device_)); }

QString RemoteTerminalModel::statusLine() const {
  return texts::terminalStatus(deviceTitle(), shownFolder(currentCwd.get()));
}

void RemoteTerminalModel::runCommand() {
  // Tested and set before the first suspension: one command at a time.
  const auto command = runnableCommand(commandInput.get(), isRunning.get());
  if (!command) return;
  commandInput.set(QString());
  isRunning.set(true);
  tasks_.spawn(this, &RemoteTerminalModel::execute, *command);
}

void RemoteTerminalModel::runQuickCommand(std::size_t index) {
  if (index >= quickCommands().size() || isRunning.get()) return;
  commandInput.set(quickCommands()[index].command);
  runCommand();
}

QCoro::Task<> RemoteTerminalModel::execute(Guard self, QString command) {
  const QString prompt = self->currentCwd.get();
  auto reply = co_await self->service_.executeRemoteTerminal(self->device_.device_id, command, folderToSend(prompt));
  if (!self) co_return;
  if (reply) self->currentCwd.set(reply->cwd);
  TermBlock block = reply ? replyBlock(prompt, command, *reply) : failedBlock(prompt, command, reply.error());
  self->history.update([&](std::vector<TermBlock>& list) { list.push_back(std::move(block)); });
  self->isRunning.set(false);
}

void RemoteTerminalModel::updateCanRun() { canRun.set(runnableCommand(commandInput.get(), isRunning.get()).has_value()); }

}  // namespace zv::app::tools_sheets
