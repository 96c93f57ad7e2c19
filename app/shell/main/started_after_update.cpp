#include "app/shell/main/started_after_update.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/update/started_signal.hpp"

namespace zv::app::shell {
namespace {

class ExposeWatch : public QObject {
 public:
  explicit ExposeWatch(QWindow* window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
      update::signalStartedAfterUpdate();
      window_->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QWindow* window_;
};

}  // namespace

void signalStartedOnceExposed(QWidget& window) {
  QWindow* native = window.windowHandle();
  if (!native) return;
  if (native->isExposed()) {
    update::signalStartedAfterUpdate();
    return;
  }
  new ExposeWatch(native);  // a child of the native window
}

}  // namespace zv::app::shell
