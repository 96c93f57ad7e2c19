#pragma once
// The texts of the help pages on this desktop's permissions.
#include <QString>

namespace zv::app::platform::texts {

QString inputControlHelpTitle();
// Paragraphs, in order.
QStringList inputControlHelp();
QString screenCaptureHelpTitle();
QStringList screenCaptureHelp();

}  // namespace zv::app::platform::texts
