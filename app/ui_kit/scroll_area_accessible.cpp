#include "app/ui_kit/scroll_area_accessible.hpp"

#include <mutex>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace zv::app::ui_kit {
namespace {

class ScrollArea : public QAccessibleWidget {
 public:
  explicit ScrollArea(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(parts().size()); }
  QAccessibleInterface* child(int index) const override {
    const QWidgetList now = parts();
    return index >= 0 && index < now.size() ? QAccessible::queryAccessibleInterface(now.at(index)) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* part = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
    return part ? static_cast<int>(parts().indexOf(part)) : -1;
  }

 private:
  QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
  QWidgetList parts() const {
    QWidgetList now;
    if (QWidget* viewport = area()->viewport()) now << viewport;
    for (const QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
      if (bar && bar->isVisible()) now << bar->parentWidget();  // the bar's container, as Qt reads it
    }
    if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) now << corner;
    return now;
  }
};

QAccessibleInterface* scrollAreas(const QString&, QObject* object) {
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  if (!area || qobject_cast<QAbstractItemView*>(area) || qobject_cast<QTextEdit*>(area) ||
      qobject_cast<QPlainTextEdit*>(area) || area->inherits("QMdiArea")) {
    return nullptr;
  }
  return new ScrollArea(area);
}

}  // namespace

void installAccessibleScrollAreas() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&scrollAreas); });
}

}  // namespace zv::app::ui_kit
