#include "app/ui_kit/accessible_reading.hpp"

#include <mutex>

#include <QAccessible>
#include <QVariant>

namespace zv::app::ui_kit {
namespace {

constexpr char kReading[] = "zvAccessibleReading";

QAccessibleInterface* readings(const QString&, QObject* object) {
  const QVariant reading = object ? object->property(kReading) : QVariant();
  return reading.isValid() ? reinterpret_cast<AccessibleReading>(reading.value<quintptr>())(object) : nullptr;
}

}  // namespace

void giveReading(QObject* object, AccessibleReading reading) {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(&readings); });
  object->setProperty(kReading, QVariant::fromValue(reinterpret_cast<quintptr>(reading)));
}

}  // namespace zv::app::ui_kit
