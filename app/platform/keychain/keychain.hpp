#pragma once
// The system keychain as the application uses it: generic passwords named by a service and an account, read,
// replaced and deleted whole. Secrets live here and nowhere else.
//
// No call blocks: the items a caller needs are brought in by load(), which it awaits, and read() then answers
// from what was brought in. write() and remove() take effect for read() at once and reach the system's keychain
// in the background, in order, at the latest when the keychain ends; storeNow() is the write whose outcome the
// caller awaits. Nothing reaches the system's keychain before open(), which the program calls once its window is
// on the screen: loads wait for it.
// The first failure (no keychain, a locked one not unlocked, a refusal) ends every asking for the rest of the
// run, so the user is asked at most once; access() tells which. Main thread.
#include <expected>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include "app/support/property.hpp"

namespace zv::app::platform {

struct KeychainItem {
  QString service;
  QString account;
  bool operator==(const KeychainItem&) const = default;
  bool operator<(const KeychainItem& other) const {
    return service != other.service ? service < other.service : account < other.account;
  }
};

enum class KeychainAccess {
  notAsked,   // nothing was asked yet
  available,  // it answers
  missing,    // no keychain service on the desktop
  refused,    // locked and not unlocked, or access refused
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  // Brings items within reach of read(); returns once they are, or once the keychain failed.
  virtual QCoro::Task<> load(std::vector<KeychainItem> items) = 0;
  // The item's bytes; none when there is no such item. An error text when the keychain could not be asked (not
  // running, locked, refused) or the item was not loaded: that is no missing item, and callers must not treat it
  // as one.
  virtual std::expected<std::optional<QByteArray>, QString> read(const QString& service, const QString& account) = 0;
  // Stores the item for this run and in the background for later ones; false, with nothing changed, when the
  // keychain is known to fail. A later failure shows in access().
  virtual bool write(const QString& service, const QString& account, const QByteArray& value) = 0;
  // Stores the item and returns once the keychain kept it: false (and the old value kept) when it did not.
  virtual QCoro::Task<bool> storeNow(QString service, QString account, QByteArray value) = 0;
  // Deletes the item, as write() stores one; a missing item is no error.
  virtual bool remove(const QString& service, const QString& account) = 0;
  // Lets the calls reach the system's keychain from now on.
  virtual void open() = 0;
  virtual const support::Property<KeychainAccess>& access() const = 0;
};

}  // namespace zv::app::platform
