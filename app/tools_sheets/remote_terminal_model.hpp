#pragma once
// The terminal sheet of one remote host: the folder carried from one command to the next, the input, the
// history of commands with their answers, and the one command in flight. Main thread; nothing is kept on disk.
//
// One command runs at a time (isRunning until its answer came), so each answer moves the folder in turn.
#include <vector>

#include <QObject>

#include "app/bridge/remote_device_model.hpp"
#include "app/support/property.hpp"
#include "app/support/task.hpp"
#include "app/tools_sheets/remote_terminal_rules.hpp"
#include "app/tools_sheets/remote_tools_service.hpp"

namespace zv::app::tools_sheets {

class RemoteTerminalModel : public QObject {
  Q_OBJECT

 public:
  // service must outlive the model.
  RemoteTerminalModel(RemoteTerminalService& service, bridge::RemoteDeviceModel device, QObject* parent = nullptr);
  ~RemoteTerminalModel() override;
  // Ends the model's tasks; a call already in the bridge runs to its end there and its answer is dropped.
  void close();

  // The folder sent with the next command; "~" for the host's start folder.
  support::Property<QString> currentCwd{QStringLiteral("~")};
  support::Property<QString> commandInput;
  support::Property<std::vector<TermBlock>> history;
  support::Property<bool> isRunning{false};
  // "执行" may be pressed: non-blank input and nothing running.
  support::Property<bool> canRun{false};

  QString deviceTitle() const;
  // "已连接「…」终端 · 当前目录 …".
  QString statusLine() const;

  // Return or "执行": runs the trimmed input, unless it is blank or a command runs.
  void runCommand();
  // A quick command replaces the input, then runs.
  void runQuickCommand(std::size_t index);
  // "清屏": empties the history only.
  void clearHistory() { history.set({}); }

 private:
  using Guard = support::TaskGuard<RemoteTerminalModel>;
  static QCoro::Task<> execute(Guard self, QString command);
  void updateCanRun();

  RemoteTerminalService& service_;
  const bridge::RemoteDeviceModel device_;
  support::TaskSet tasks_;
};

}  // namespace zv::app::tools_sheets
