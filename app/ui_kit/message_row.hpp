#pragma once
// One message line: an error (red mark and text) or a notice (blue check and text), shown verbatim, on a faint
// fill of its colour.
#include <QWidget>

#include "app/ui_kit/label.hpp"
#include "app/ui_kit/symbol_view.hpp"

namespace zv::app::ui_kit {

class QXMessageRow : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { error, notice };

  QXMessageRow(Kind kind, const QString& text, QWidget* parent = nullptr);

  void setKind(Kind kind);
  void setText(const QString& text);
  QString text() const { return label_->text(); }
  void setInset(int inset);
  void setCornerRadius(qreal radius);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour() const;

  Kind kind_;
  QXSymbolView* symbol_;
  QXLabel* label_;
  qreal cornerRadius_ = 8;
};

}  // namespace zv::app::ui_kit
