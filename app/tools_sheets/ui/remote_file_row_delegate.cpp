#include "app/tools_sheets/ui/remote_file_row_delegate.hpp"

#include <QPainter>

#include "app/support/list_model.hpp"
#include "app/tools_sheets/remote_files_rules.hpp"
#include "app/tools_sheets/remote_files_texts.hpp"
#include "app/tools_sheets/ui/sheet_colours.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::tools_sheets::ui {

using ui_kit::QXTheme;

void RemoteFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* model = static_cast<const support::ListModel<peer_rpc::RemoteFSItem, QString>*>(index.model());
  const peer_rpc::RemoteFSItem& item = model->item(index.row());
  const EntryKind kind = entryKind(item);
  const QColor tint = kindColour(kind);
  const qreal ratio = painter->device()->devicePixelRatioF();

  painter->save();
  ui_kit::prepare(*painter);
  const QRectF row = QRectF(option.rect).adjusted(16, 0, -16, 0);
  if (option.state & QStyle::State_MouseOver) painter->fillRect(option.rect, QXTheme::withOpacity(Qt::black, 0.03));

  const QRectF tile(row.left(), row.center().y() - 17, 34, 34);
  ui_kit::paintSurface(*painter, tile, {.fill = ui_kit::Surface::colour(QXTheme::withOpacity(tint, 0.13)),
                                        .cornerRadius = 8});
  const QPixmap symbol = ui_kit::symbolPixmap(entrySymbol(kind), 16, tint, ratio);
  painter->drawPixmap(QPointF(tile.center().x() - 8, tile.center().y() - 8), symbol);

  // The trailing element first, so that the texts know their room.
  qreal textRight = row.right();
  if (item.is_dir) {
    const QPixmap chevron = ui_kit::symbolPixmap(QStringLiteral("chevron.right"), 11, tertiaryLabel(), ratio);
    painter->drawPixmap(QPointF(row.right() - 11, row.center().y() - 5.5), chevron);
    textRight -= 23;
  } else {
    const QFont font = ui_kit::uiFont(11, QFont::Bold);
    const QRectF button = downloadButtonRect(option.rect);
    const QColor blue = busy_ ? QXTheme::withOpacity(QXTheme::brandBlue(), 0.4) : QXTheme::brandBlue();
    ui_kit::paintSurface(*painter, button,
                         {.fill = ui_kit::Surface::colour(QXTheme::withOpacity(QXTheme::brandBlue(), 0.12)),
                          .cornerRadius = 6});
    painter->drawPixmap(QPointF(button.left() + 10, button.center().y() - 6.5),
                        ui_kit::symbolPixmap(QStringLiteral("arrow.down.circle"), 13, blue, ratio));
    painter->setFont(font);
    painter->setPen(blue);
    painter->drawText(button.adjusted(10 + 13 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      texts::downloadButton());
    textRight = button.left() - 12;
  }

  const qreal textLeft = tile.right() + 12;
  const QFont nameFont = ui_kit::uiFont(14, QFont::Medium);
  const QFont subFont = ui_kit::uiFont(11);
  const QRectF nameRect(textLeft, row.center().y() - 18, textRight - textLeft, 19);
  const QRectF subRect(textLeft, row.center().y() + 3, textRight - textLeft, 15);
  painter->setFont(nameFont);
  painter->setPen(QXTheme::labelPrimary());
  painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetricsF(nameFont).elidedText(item.name, Qt::ElideRight, nameRect.width()));
  painter->setFont(subFont);
  painter->setPen(QXTheme::labelSecondary());
  painter->drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter, entrySubtitle(item));
  painter->restore();
}

QRectF RemoteFileRowDelegate::downloadButtonRect(const QRect& itemRect) {
  const QRectF row = QRectF(itemRect).adjusted(16, 0, -16, 0);
  const QFont font = ui_kit::uiFont(11, QFont::Bold);
  const qreal width = 12 + 13 + 4 + QFontMetricsF(font).horizontalAdvance(texts::downloadButton()) + 10;
  return {row.right() - width, row.center().y() - 12, width, 24};
}

QSize RemoteFileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {200, kRowHeight};
}

}  // namespace zv::app::tools_sheets::ui
