#include "app/workbench/permission_gate_rules.hpp"

#include "app/workbench/permission_gate_texts.hpp"

namespace zv::app::workbench {

GateView gateView(const GateInputs& in) {
  GateView v;
  v.allGranted = in.hasAxPerm && in.hasScreenPerm;
  const int granted = int(in.hasAxPerm) + int(in.hasScreenPerm);
  const QString title = in.accountTitle.isEmpty() ? texts::stepSignedInFallback() : in.accountTitle;
  v.steps = {GateStep{texts::stepSignedIn(), QStringLiteral("checkmark"), title, StepStatus::done},
             GateStep{texts::stepPermissions(),
                      v.allGranted ? QStringLiteral("checkmark") : QStringLiteral("lock.shield.fill"),
                      texts::stepProgress(granted), v.allGranted ? StepStatus::done : StepStatus::current},
             GateStep{texts::stepEnter(), QStringLiteral("macbook.and.iphone"),
                      v.allGranted ? texts::stepEnterNow() : texts::stepEnterLater(),
                      v.allGranted ? StepStatus::current : StepStatus::pending}};
  const auto card = [](QString symbol, QString title, QString subtitle, bool granted, bool emphasised,
                       bool requested) {
    return GateCard{std::move(symbol), std::move(title), std::move(subtitle), granted, emphasised,
                    requested ? texts::requestAgainButton() : texts::requestButton(), requested && !granted};
  };
  v.accessibility = card(QStringLiteral("cursorarrow.motionlines"), texts::accessibilityTitle(),
                         texts::accessibilitySubtitle(), in.hasAxPerm, !in.hasAxPerm, in.hasRequestedAx);
  v.screen = card(QStringLiteral("display"), texts::screenTitle(), texts::screenSubtitle(), in.hasScreenPerm,
                  in.hasAxPerm && !in.hasScreenPerm, in.hasRequestedScreen);
  v.heading = v.allGranted ? texts::gateHeadingReady() : texts::gateHeading();
  v.subheading = v.allGranted ? texts::gateSubheadingReady() : texts::gateSubheading();
  v.status = v.allGranted ? texts::statusReady() : texts::statusWaiting();
  v.dragTipShown = in.showDragToAddScreenTip && v.screen.hintShown;
  if (!in.displayReachable) v.note = texts::noDisplayNote();
  if (!in.route.isEmpty()) v.route = in.route;
  return v;
}

}  // namespace zv::app::workbench
