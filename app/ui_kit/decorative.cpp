#include "app/ui_kit/decorative.hpp"

#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>

namespace zv::app::ui_kit {
namespace {

constexpr char kDecorative[] = "zvDecorative";

class DecorativeView : public QAccessibleWidget {
 public:
  explicit DecorativeView(QWidget* view) : QAccessibleWidget(view, QAccessible::Graphic) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (widget()->accessibleName().isEmpty()) s.invisible = true;
    return s;
  }
};

QAccessibleInterface* decorativeViews(const QString&, QObject* object) {
  auto* view = qobject_cast<QWidget*>(object);
  if (!view || !view->property(kDecorative).toBool()) return nullptr;
  return new DecorativeView(view);
}

}  // namespace

void markDecorative(QWidget* view) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&decorativeViews); });
  view->setProperty(kDecorative, true);
}

}  // namespace zv::app::ui_kit
