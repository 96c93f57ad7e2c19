#pragma once
// The system keychain as the application uses it: generic passwords named by a service and an account, read,
// replaced and deleted whole. Secrets live here and nowhere else. Calls block their caller briefly; they are
// made from the main thread.
#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>

namespace zv::app::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's bytes; none when there is no such item. An error text when the keychain could not be asked (not
  // running, locked, refused): that is no missing item, and callers must not treat it as one.
  virtual std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) = 0;
  // Stores the item, replacing an old one only once the new value is in: false, with the old value kept, when
  // the write fails.
  virtual bool write(const QString& service, const QString& account, const QByteArray& value) = 0;
  // Deletes the item; a missing item is no error. False when the keychain could not be asked.
  virtual bool remove(const QString& service, const QString& account) = 0;
};

}  // namespace zv::app::platform
