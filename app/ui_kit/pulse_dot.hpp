#pragma once
// The live dot: green while online, with a halo that swells and fades and comes back every 1.6 s; grey at 0.65 and
// still while offline. The halo starts pulsing when the dot comes on screen online, never when it turns online
// while already shown, and pauses while hidden.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace zv::app::ui_kit {

// What the dot draws at one moment, in units of its size s; pulse runs 0 (at rest) to 1 (swollen).
struct PulseDotLayers {
  QColor colour;
  bool halo = false;
  qreal haloDiameter = 0;  // 2.1 s, scaled
  qreal haloOpacity = 0;
};
PulseDotLayers pulseDotLayers(bool isOnline, qreal size, qreal pulse);

class QXLivePulseDot : public QWidget {
  Q_OBJECT

 public:
  explicit QXLivePulseDot(bool isOnline, qreal size = 7, QWidget* parent = nullptr);

  void setOnline(bool isOnline);
  bool isPulsing() const { return pulsing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void runPulse();
  void stopPulse();

  bool isOnline_;
  qreal size_;
  bool pulsing_ = false;
  qreal pulse_ = 0;
  QTimer frameTimer_;
  QElapsedTimer sinceResume_;
  qint64 phaseMs_ = 0;
};

}  // namespace zv::app::ui_kit
