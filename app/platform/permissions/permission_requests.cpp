#include "app/platform/permissions/permission_requests.hpp"

#include <chrono>

#include <QPointer>

#include "app/support/one_shot.hpp"
#include "app/support/posted_result.hpp"

namespace zv::app::platform {

PermissionRequests::PermissionRequests(PermissionProbe& probe, PermissionHelp& help, QObject* parent)
    : QObject(parent), probe_(probe), help_(help) {}

bool PermissionRequests::hasInputControl(bool prompt) {
  const bool granted = probe_.inputControlGranted();
  if (prompt && !granted) help_.openInputControlHelp();
  return granted;
}

QCoro::Task<> PermissionRequests::requestScreenCapture() {
  const auto started = std::chrono::steady_clock::now();
  const bool granted = probe_.screenCaptureGranted();
  const auto took = std::chrono::steady_clock::now() - started;
  if (!granted && took < kPromptShownAfter) tasks_.spawn(this, &PermissionRequests::runScreenHelpCheck);
  co_return;
}

QCoro::Task<> PermissionRequests::runScreenHelpCheck(support::TaskGuard<PermissionRequests> self) {
  co_await self.sleep(kScreenHelpDelay);
  if (!self) co_return;
  if (!self->probe_.screenCaptureGranted()) self->help_.openScreenCaptureHelp();
}

QCoro::Task<> PermissionRequests::resetGrants() {
  QPointer<PermissionRequests> self(this);
  auto [job, done] = support::postedResult<bool>(this, [probe = &probe_] {
    probe->forgetGrants();
    return true;
  });
  worker_.post(std::move(job));
  co_await done;
  if (!self) co_return;
  tasks_.spawn(this, &PermissionRequests::runPromptAgain);
}

QCoro::Task<> PermissionRequests::runPromptAgain(support::TaskGuard<PermissionRequests> self) {
  co_await self.sleep(kPromptAgainAfterReset);
  if (!self) co_return;
  self->promptInputControlIfNeeded();
}

}  // namespace zv::app::platform
