#include "app/workbench/window_size.hpp"

namespace zv::app::workbench {

QSize windowMinimum(QSize available) {
  if (available.isEmpty()) return kWindowMinimum;
  return kWindowMinimum.boundedTo(available);
}

QSize windowOpeningSize(QSize available) {
  if (available.isEmpty()) return kWindowOpening;
  return kWindowOpening.boundedTo(available).expandedTo(windowMinimum(available));
}

}  // namespace zv::app::workbench
