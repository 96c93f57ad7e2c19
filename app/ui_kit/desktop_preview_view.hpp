#pragma once
// A host's desktop snapshot filling the area offered (scaled to fill, aspect kept, cropped equally on both sides,
// never letter-boxed), or, without a snapshot that decodes, a placeholder wallpaper: a dark blue gradient with
// five soft light beams from a point above the top edge.
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QWidget>

namespace zv::app::ui_kit {

// Bytes from a peer: only a PNG or a JPEG, at most kMaxSnapshotBytes long and kMaxSnapshotSide pixels on a side,
// is decoded; anything else gives nothing.
inline constexpr qsizetype kMaxSnapshotBytes = 16 * 1024 * 1024;
inline constexpr int kMaxSnapshotSide = 8192;
std::optional<QImage> decodeDesktopSnapshot(const QByteArray& bytes);

// The part of an image of imageSize that fills area (the source rectangle of a scale-to-fill).
QRectF fillSourceRect(QSizeF imageSize, QSizeF area);

class QXDesktopPreviewView : public QWidget {
  Q_OBJECT

 public:
  explicit QXDesktopPreviewView(const QByteArray& jpegData = {}, QWidget* parent = nullptr);
  void setImageData(const QByteArray& data);
  bool showsSnapshot() const { return image_.has_value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QImage> image_;
};

}  // namespace zv::app::ui_kit
