#pragma once
// The system keychain as the application uses it: generic passwords named by a service and an account, read,
// replaced and deleted whole. Secrets live here and nowhere else. Calls block their caller briefly; they are
// made from the main thread.
#include <optional>

#include <QByteArray>
#include <QString>

namespace zv::app::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's bytes, or none when there is no such item or it cannot be read.
  virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
  // Replaces the item (any old one is deleted first). Failures are not reported: a later read shows them.
  virtual void write(const QString& service, const QString& account, const QByteArray& value) = 0;
  // Deletes the item; a missing item is no error.
  virtual void remove(const QString& service, const QString& account) = 0;
};

}  // namespace zv::app::platform
