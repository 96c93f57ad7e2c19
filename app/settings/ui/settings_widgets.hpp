#pragma once
// The pieces every settings tab is made of: the settings card, the divider between its rows, the title and
// caption texts, the small bordered and prominent buttons, and the switch row (title and caption beside a
// switch).
#include <QBoxLayout>
#include <QWidget>

#include "app/ui_kit/card.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/switch.hpp"

namespace zv::app::settings::ui {

// The card with a column (spacing 0) inside, inset as given.
ui_kit::QXCard* settingsCard(QWidget* parent, int inset = 0);
QVBoxLayout* cardColumn(ui_kit::QXCard* card);
// A one-point line of black at opacity.
QWidget* hairline(QWidget* parent, double opacity);
// A hairline inset 16 on both sides.
QWidget* cardDivider(QWidget* parent);
// Title over caption (spacing 3), for the leading side of a row.
QVBoxLayout* titleAndCaption(const QString& title, const QString& caption, QWidget* parent);
ui_kit::QXLabel* titleLabel(const QString& text, QWidget* parent);
ui_kit::QXLabel* captionLabel(const QString& text, QWidget* parent);
ui_kit::QXFilledButton* smallButton(const QString& text, const QString& name, QWidget* parent,
                                    bool prominent = false);
// A widget that may be replaced from inside its own click leaves its parent at once and is deleted later.
void retire(QWidget* widget);

// Title over caption on the left, the switch on the right; inset 12 above and below and 16 on each side.
class SwitchRow : public QWidget {
  Q_OBJECT

 public:
  SwitchRow(const QString& name, const QString& title, const QString& caption, QWidget* parent);
  ui_kit::QXSwitch* toggle() const { return switch_; }

 private:
  ui_kit::QXSwitch* switch_;
};

}  // namespace zv::app::settings::ui
