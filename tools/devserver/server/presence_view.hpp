#pragma once
// What the REST side needs of the live signaling state: whether a device is connected, telling the
// connected devices of an account that a device changed or was removed, and closing the sockets that a
// token no longer covers.
#include <string>

#include "core/messages/device_records.hpp"
#include "core/runtime/uuid.hpp"

namespace zv::devserver {

class PresenceView {
 public:
  virtual ~PresenceView() = default;
  virtual bool is_online(const Uuid& device_id) const = 0;
  // The stored record of a device of `user_id` changed (its name, for instance).
  virtual void device_changed(const Uuid& user_id, const messages::DeviceInfo& device) = 0;
  // The device was removed from the account: its socket gets the revocation error and is closed.
  virtual void device_removed(const Uuid& user_id, const Uuid& device_id) = 0;
  // The token with this digest was signed out: the sockets opened with it are closed.
  virtual void token_revoked(const std::string& digest) = 0;
};

}  // namespace zv::devserver
