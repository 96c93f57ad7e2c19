#include "app/main/started_after_update.hpp"

#include "app/main/after_first_paint.hpp"
#include "app/update/started_signal.hpp"

namespace zv::app::shell {

void signalStartedOnceExposed(QWidget& window) {
  afterFirstPaint(window, [] { update::signalStartedAfterUpdate(); });
}

}  // namespace zv::app::shell
