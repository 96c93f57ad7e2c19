// The terminal and the device inspector end to end: a host service whose controller runs the real terminal and
// diagnostics tools, and a client service, each with its node in a network namespace of its own, signed in to
// the development server in a middle one. "pwd; cd /tmp" prints the host's home and moves the sheet to /tmp,
// where the next "pwd" runs; the inspector's probe fills its running state from the host.
#include <memory>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/host/file_tools_lab_test_support.hpp"
#include "app/tools_sheets/device_inspector_model.hpp"
#include "app/tools_sheets/remote_terminal_model.hpp"

namespace zv::app::tools_sheets {
namespace {

using support::testing::eventually;
using namespace std::chrono_literals;

class RemoteToolsNetns : public host::testing::FileToolsLab {
 protected:
  ~RemoteToolsNetns() override {
    terminalModel_.reset();
    inspectorModel_.reset();
  }
  // Serves a scratch home with the terminal allowed; the host's record as the client sees it.
  std::optional<bridge::RemoteDeviceModel> serveHome(const QTemporaryDir& scratch) {
    home = QDir(scratch.path()).canonicalPath() + "/home";
    receive = home + "/Downloads/ZVRemote";
    if (!QDir().mkpath(receive)) return std::nullopt;
    terminal.allowed = [] { return true; };
    terminal.environment.home = home;
    return serveFiles(home, receive);
  }
  // Runs command in the sheet and waits for its block.
  const TermBlock* run(const QString& command) {
    const std::size_t before = terminalModel_->history.get().size();
    terminalModel_->commandInput.set(command);
    terminalModel_->runCommand();
    if (!eventually([&] { return terminalModel_->history.get().size() > before; }, 1min)) return nullptr;
    return &terminalModel_->history.get().back();
  }

  std::unique_ptr<RemoteTerminalService> terminalService_;
  std::unique_ptr<RemoteTerminalModel> terminalModel_;
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<DeviceInspectorService> inspectorService_;
  std::unique_ptr<DeviceInspectorModel> inspectorModel_;
};

TEST_F(RemoteToolsNetns, TheTerminalCarriesTheFolderAndTheProbeFillsTheInspector) {
  startServices("书房的电脑");
  ASSERT_FALSE(HasFatalFailure());
  QTemporaryDir scratch;
  const auto hostRecord = serveHome(scratch);
  ASSERT_TRUE(hostRecord);

  terminalService_ = coreRemoteTerminal(*client_->service);
  terminalModel_ = std::make_unique<RemoteTerminalModel>(*terminalService_, *hostRecord);
  const TermBlock* first = run(QStringLiteral("pwd; cd /tmp"));
  ASSERT_TRUE(first) << client_->logText();
  EXPECT_EQ(first->promptCwd, QStringLiteral("~"));
  EXPECT_EQ(first->stdoutText.trimmed(), home) << first->stderrText.toStdString();
  EXPECT_EQ(first->exitCode, 0);
  EXPECT_EQ(terminalModel_->currentCwd.get(), QStringLiteral("/tmp"));
  const TermBlock* second = run(QStringLiteral("pwd"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->promptCwd, QStringLiteral("/tmp"));
  EXPECT_EQ(second->stdoutText.trimmed(), QStringLiteral("/tmp"));
  const TermBlock* failed = run(QStringLiteral("exit 3"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exitCode, 3);
  EXPECT_FALSE(terminalModel_->isRunning.get());

  actions_ = std::make_unique<account::AccountActions>(*client_->service, account::AccountHttpClient{});
  inspectorService_ = coreDeviceInspector(*client_->service, *actions_);
  inspectorModel_ = std::make_unique<DeviceInspectorModel>(*inspectorService_, *hostRecord);
  ASSERT_TRUE(inspectorModel_->showsRunningState());
  inspectorModel_->appear();
  ASSERT_TRUE(eventually([&] { return !inspectorModel_->isProbing.get(); }, 1min));
  ASSERT_EQ(inspectorModel_->probeRows(), ProbeRows::reply) << inspectorModel_->probeError.get().value_or("").toStdString();
  EXPECT_FALSE(inspectorModel_->remoteDiag.get()->arch.isEmpty());
  EXPECT_GE(inspectorModel_->remoteDiag.get()->uptime_sec, 0);
}

}  // namespace
}  // namespace zv::app::tools_sheets
