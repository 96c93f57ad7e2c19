#pragma once
// An observable value of the application's state: read anywhere on the main thread, and every change is
// announced to the observers that views and other modules register. A value kept elsewhere (a settings key)
// has a write-through, which runs after every assignment, also one that changes nothing, so that the kept copy
// follows what was last assigned. Main thread only.
#include <functional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

namespace zv::app::support {

template <class T>
class Property {
 public:
  Property() = default;
  explicit Property(T initial) : value_(std::move(initial)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }

  // Stores value and tells the observers when it differs from the current one; then the write-through runs.
  void set(T value) {
    if (value != value_) {
      value_ = std::move(value);
      notify();
    }
    if (writeThrough_) writeThrough_(value_);
  }
  // Changes the value in place (a list, a map) and tells the observers; then the write-through runs once.
  template <class Fn>
  void update(Fn&& change) {
    change(value_);
    notify();
    if (writeThrough_) writeThrough_(value_);
  }

  // Installed once the value was restored from where it is kept, so that the restore writes nothing back.
  void setWriteThrough(std::function<void(const T&)> write) { writeThrough_ = std::move(write); }

  // Calls observer with the new value after every change, for as long as context lives.
  void observe(QObject* context, std::function<void(const T&)> observer) const {
    observers_.push_back({QPointer<QObject>(context), std::move(observer)});
  }

 private:
  struct Observer {
    QPointer<QObject> context;
    std::function<void(const T&)> fn;
  };
  void notify() const {
    std::erase_if(observers_, [](const Observer& o) { return !o.context; });
    // A copy: an observer may register another one.
    const auto observers = observers_;
    for (const auto& o : observers) {
      if (o.context) o.fn(value_);
    }
  }

  T value_{};
  mutable std::vector<Observer> observers_;
  std::function<void(const T&)> writeThrough_;
};

}  // namespace zv::app::support
