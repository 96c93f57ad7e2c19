#pragma once
// What the permission gate and the settings window ask of this desktop's permissions, in the order and with the
// waits of the platform they were designed on, over the probes and the help pages. Nothing prompts here: asking
// for a permission that is still missing opens its help page instead. Main thread.
#include <QObject>

#include <QCoro/QCoroTask>

#include "app/platform/permissions/permission_help.hpp"
#include "app/platform/permissions/permission_probe.hpp"
#include "app/support/serial_queue.hpp"
#include "app/support/task.hpp"

namespace zv::app::platform {

class PermissionRequests : public QObject {
  Q_OBJECT

 public:
  // The help page opens only when the screen's answer came back faster than this (no prompt could have shown)...
  static constexpr std::chrono::milliseconds kPromptShownAfter{800};
  // ...and this long after it, if the permission is still missing then.
  static constexpr std::chrono::milliseconds kScreenHelpDelay{350};
  static constexpr std::chrono::milliseconds kPromptAgainAfterReset{200};

  PermissionRequests(PermissionProbe& probe, PermissionHelp& help, QObject* parent = nullptr);

  // Whether input control is granted; with prompt, its help page opens when it is not.
  bool hasInputControl(bool prompt);
  void promptInputControlIfNeeded() { hasInputControl(true); }
  // Reads the screen once; when that is refused, the help page follows (see the constants).
  QCoro::Task<> requestScreenCapture();
  // Makes the probes ask the display afresh (on a thread of its own, while this waits), then asks for input
  // control again a moment later.
  QCoro::Task<> resetGrants();
  void revealApplication() { help_.revealApplication(); }

 private:
  static QCoro::Task<> runScreenHelpCheck(support::TaskGuard<PermissionRequests> self);
  static QCoro::Task<> runPromptAgain(support::TaskGuard<PermissionRequests> self);

  PermissionProbe& probe_;
  PermissionHelp& help_;
  support::TaskSet tasks_;
  // Where the probes forget: closing a display connection may take its time. Destroyed first of the members.
  support::SerialQueue worker_{"zv-permission-reset"};
};

}  // namespace zv::app::platform
