#include "app/ui_kit/window_accessible.hpp"

#include <QAccessibleWidget>

#include "app/ui_kit/accessible_reading.hpp"

namespace zv::app::ui_kit {

void markAsWindow(QWidget* window) {
  giveReading(window, [](QObject* object) -> QAccessibleInterface* {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  });
}

}  // namespace zv::app::ui_kit
