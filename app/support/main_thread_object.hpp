#pragma once
// Shared ownership of a QObject whose references also travel to other threads: whichever thread drops the last
// reference, the object is destroyed on its own thread.
#include <memory>

#include <QObject>
#include <QThread>

namespace zv::app::support {

template <class T>
std::shared_ptr<T> shareQObject(T* object) {
  return std::shared_ptr<T>(object, [](T* o) {
    if (o->thread() == QThread::currentThread()) {
      delete o;
    } else {
      o->deleteLater();
    }
  });
}

}  // namespace zv::app::support
