#pragma once
// The server process in one object: HTTP (REST) and the signaling WebSocket on one port, plain or TLS,
// over one thread. Created bound, so the port is known before it runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/runtime/error.hpp"
#include "tools/devserver/server/fault_hooks.hpp"
#include "tools/devserver/server/options.hpp"

namespace zv::devserver {

class Server {
 public:
  // Opens the database, loads the TLS files and binds the listening socket.
  static Result<std::unique_ptr<Server>> create(const Options& options);
  ~Server();

  std::uint16_t port() const;
  // "http://host:port" or "https://host:port": what clients point at ("ws://", "wss://" for signaling).
  std::string base_url() const;

  // The bytes waiting in the outgoing queues of all signaling sockets; safe from any thread.
  std::size_t queued_bytes() const;

  // Serves until stop(); call from one thread.
  void run();
  // Safe from any thread, also before run().
  void stop();
  // Makes SIGINT and SIGTERM stop the server (for the executable; call before run()).
  void stop_on_interrupt();
  // Replaces the fault hooks; safe from any thread.
  void set_faults(const FaultHooks& faults);

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::devserver
