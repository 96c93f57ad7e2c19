#pragma once
// A row of a faint line, a small title that is never cut short, and another line.
#include <QWidget>

namespace zv::app::ui_kit {

class QXDividerLabelRow : public QWidget {
  Q_OBJECT

 public:
  explicit QXDividerLabelRow(const QString& text, QWidget* parent = nullptr);
};

}  // namespace zv::app::ui_kit
