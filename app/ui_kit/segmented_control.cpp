#include "app/ui_kit/segmented_control.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

class Segment : public QAbstractButton {
 public:
  Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    // Checkable and exclusive, so that assistive technology reads the segments as radio buttons with the
    // selected one checked.
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
  }
  void setSelected(bool selected) {
    selected_ = selected;
    if (selected) setChecked(true);  // the one checked before is unchecked with it
    setFont(uiFont(13, selected ? QFont::DemiBold : QFont::Medium));
    update();
  }
  QSize sizeHint() const override {
    const QFontMetricsF m(font());
    return QSize(static_cast<int>(m.horizontalAdvance(text())) + 16, static_cast<int>(m.height()) + 14 + 4);
  }

 protected:
  // A tap asks; it never selects by itself.
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    prepare(p);
    // Two pixels are left around the selected segment for its shadow.
    const QRectF area = QRectF(rect()).adjusted(0, 1, 0, -3);
    if (selected_) {
      paintSurface(p, area, {.fill = Surface::colour(Qt::white), .cornerRadius = 8,
                             .shadow = Shadow{QColor::fromRgbF(0, 0, 0, 0.05), 3, QPointF(0, 1)}});
    }
    if (hasFocus()) p.strokePath(roundedPath(area, 8), QPen(QXTheme::withOpacity(QXTheme::brandBlue(), 0.5), 1.5));
    p.setPen(selected_ ? QXTheme::brandBlue() : QXTheme::labelSecondary());
    p.setFont(font());
    p.drawText(area, Qt::AlignCenter, text());
  }

 private:
  bool selected_ = false;
};

}  // namespace

QXSegmentedControl::QXSegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(4);
  for (int i = 0; i < titles.size(); ++i) {
    auto* s = new Segment(titles[i], this);
    connect(s, &QAbstractButton::clicked, this, [this, i] { emit segmentActivated(i); });
    // An assistive tool's toggle checks the segment itself: the control goes back and asks, as a tap does.
    connect(s, &QAbstractButton::toggled, this, [this, i](bool checked) {
      if (showing_ || !checked) return;
      setSelectedIndex(selected_);
      emit segmentActivated(i);
    });
    row->addWidget(s, 1);
    segments_.push_back(s);
  }
  setSelectedIndex(0);
}

void QXSegmentedControl::setSelectedIndex(int index) {
  selected_ = index;
  showing_ = true;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    static_cast<Segment*>(segments_[i])->setSelected(static_cast<int>(i) == index);
  }
  showing_ = false;
}

void QXSegmentedControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  prepare(p);
  p.fillPath(roundedPath(rect(), 10), QXTheme::subtleFill());
}

}  // namespace zv::app::ui_kit
