#include "app/ui_kit/decorative.hpp"

#include <QAccessibleWidget>

#include "app/ui_kit/accessible_reading.hpp"

namespace zv::app::ui_kit {
namespace {

class DecorativeView : public QAccessibleWidget {
 public:
  explicit DecorativeView(QWidget* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (widget()->accessibleName().isEmpty()) s.invisible = true;
    return s;
  }
};

}  // namespace

void markDecorative(QWidget* view) {
  giveReading(view, [](QObject* object) -> QAccessibleInterface* {
    return new DecorativeView(static_cast<QWidget*>(object));
  });
}

}  // namespace zv::app::ui_kit
