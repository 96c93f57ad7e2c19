#pragma once
// What the permission gate shows, as one function of the two permissions and the gate's own flags: the three
// steps of the brand panel, the two cards (which is emphasised, badge or button, its label, its hint), the
// heading and the status line.
#include <array>
#include <optional>

#include <QString>

namespace zv::app::workbench {

struct GateInputs {
  bool hasScreenPerm = false;
  bool hasAxPerm = false;
  QString accountTitle{};
  bool hasRequestedAx = false;
  bool hasRequestedScreen = false;
  bool showDragToAddScreenTip = false;
  bool displayReachable = true;
  // What the desktop's road to the screen and input grants, as this desktop says it; empty: nothing to say.
  QString route{};
};

enum class StepStatus { done, current, pending };

struct GateStep {
  QString title;
  QString symbol;
  QString subtitle;
  StepStatus status = StepStatus::pending;
  friend bool operator==(const GateStep&, const GateStep&) = default;
};

struct GateCard {
  QString symbol;
  QString title;
  QString subtitle;
  bool granted = false;
  bool emphasised = false;
  QString buttonText;  // "去开启" until requested, then "再次打开"
  bool hintShown = false;
  friend bool operator==(const GateCard&, const GateCard&) = default;
};

struct GateView {
  std::array<GateStep, 3> steps;
  GateCard accessibility;
  GateCard screen;
  bool allGranted = false;
  QString heading;
  QString subheading;
  QString status;
  bool dragTipShown = false;
  std::optional<QString> note;   // no display to grant anything on
  std::optional<QString> route;  // the road in use and what it grants
  friend bool operator==(const GateView&, const GateView&) = default;
};

GateView gateView(const GateInputs& in);

}  // namespace zv::app::workbench
