#pragma once
// What a shield window shows: a dark blue cover with a large clock (hours and minutes, the colon blinking with
// the seconds) and the caption "正在远程操控，隐私保护中……", laid out for the monitor's shape.
#include <QImage>
#include <QTime>

namespace zv::app::platform {

struct CoverLayout {
  double aspect = 1.6;
  double pictureHeight = 0;
  double band = 0;
  double clockSize = 44;
  double captionSize = 13;
  double centreY = 0;  // of the clock and caption, from the top
};

CoverLayout coverLayout(double width, double height);
// The cover at that size for the time now.
QImage paintCover(int width, int height, QTime now);

}  // namespace zv::app::platform
