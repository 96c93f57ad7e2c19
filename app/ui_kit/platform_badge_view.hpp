#pragma once
// A device's platform as a tile: the brand gradient in a rounded square (corner 0.26 of its size) with a faint
// outline and a blue shadow, and the platform's glyph in white.
#include <QWidget>

#include "app/ui_kit/painting.hpp"

namespace zv::app::ui_kit {

// The glyph for a platform text, compared whole after lower-casing: "macos" the Apple mark, "ios" a phone with a
// small Apple mark, "windows" four squares, anything else (also blank or padded text) a desktop computer.
struct PlatformGlyph {
  QString symbol;
  qreal scale = 0;       // of the tile's size
  QString mark;          // the small second symbol, for "ios"
  qreal markScale = 0;
  friend bool operator==(const PlatformGlyph&, const PlatformGlyph&) = default;
};
PlatformGlyph platformGlyph(const QString& platform);

class QXPlatformBadgeView : public QWidget {
  Q_OBJECT

 public:
  explicit QXPlatformBadgeView(const QString& platform, qreal size = 34, QWidget* parent = nullptr);
  void setPlatform(const QString& platform);
  // The whole tile at this opacity (an offline device's is faded).
  void setOpacity(qreal opacity);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void draw(QPainter& painter);

  PlatformGlyph glyph_;
  qreal size_;
  qreal opacity_ = 1.0;
};

}  // namespace zv::app::ui_kit
