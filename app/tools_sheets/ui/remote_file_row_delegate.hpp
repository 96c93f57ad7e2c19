#pragma once
// Draws one entry of the file-transfer sheet's list: the kind's icon tile, the name over its subtitle, and a
// chevron for a folder or the download button for a file (dimmed while the sheet is busy). A click anywhere on
// a row opens the folder or downloads the file, as the model decides.
#include <QStyledItemDelegate>

namespace zv::app::tools_sheets::ui {

class RemoteFileRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Row height, in logical pixels.
  static constexpr int kRowHeight = 52;
  void setBusy(bool busy) { busy_ = busy; }
  // Where a file row whose item takes itemRect draws its download button.
  static QRectF downloadButtonRect(const QRect& itemRect);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool busy_ = false;
};

}  // namespace zv::app::tools_sheets::ui
