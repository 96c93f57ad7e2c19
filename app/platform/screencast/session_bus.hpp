#pragma once
// What the compositor's and the portal's clients share of sd-bus: owners of a message, an error and a bus
// connection, and a connection of one's own to the session bus.
#include <cstring>
#include <expected>
#include <string>

#include <systemd/sd-bus.h>

namespace zv::app::platform {

struct BusMessage {
  sd_bus_message* m = nullptr;
  BusMessage() = default;
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  ~BusMessage() { sd_bus_message_unref(m); }
};

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  BusError() = default;
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&e); }
  std::string text(const char* what, int r) const {
    return std::string(what) + ": " + (e.message ? e.message : std::strerror(-r));
  }
};

struct BusHolder {
  sd_bus* bus = nullptr;
  BusHolder() = default;
  explicit BusHolder(sd_bus* b) : bus(b) {}
  BusHolder(const BusHolder&) = delete;
  BusHolder& operator=(const BusHolder&) = delete;
  ~BusHolder() { sd_bus_flush_close_unref(bus); }
};

inline std::expected<sd_bus*, std::string> openSessionBus() {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) return std::unexpected(std::string("cannot reach the session bus: ") + std::strerror(-r));
  return bus;
}

// Whether a name has an owner on the bus.
inline bool busNameHasOwner(sd_bus* bus, const char* name) {
  BusError error;
  BusMessage reply;
  int has = 0;
  const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", &error.e, &reply.m, "s", name);
  return r >= 0 && sd_bus_message_read(reply.m, "b", &has) >= 0 && has;
}

}  // namespace zv::app::platform
