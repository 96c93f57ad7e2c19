#pragma once
// The kit's own readings for assistive technology: an object given a reading is read through the interface that
// reading makes instead of Qt's. Give it before assistive technology first asks for the object (in the
// constructor): Qt keeps the first interface it made.
#include <QAccessibleInterface>
#include <QObject>

namespace zv::app::ui_kit {

using AccessibleReading = QAccessibleInterface* (*)(QObject* object);

void giveReading(QObject* object, AccessibleReading reading);

}  // namespace zv::app::ui_kit
