#include "app/main/after_first_paint.hpp"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace zv::app::shell {
namespace {

class FirstExposure : public QObject {
 public:
  FirstExposure(QWindow& window, std::function<void()> then) : QObject(&window), then_(std::move(then)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
      watched->removeEventFilter(this);
      // The widgets draw while handling the exposure; what follows waits for that.
      QTimer::singleShot(0, parent(), std::move(then_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void afterFirstPaint(QWidget& window, std::function<void()> then) {
  QWindow* native = window.windowHandle();
  if (!native) return;
  if (native->isExposed()) {
    QTimer::singleShot(0, &window, std::move(then));
    return;
  }
  new FirstExposure(*native, std::move(then));
}

}  // namespace zv::app::shell
