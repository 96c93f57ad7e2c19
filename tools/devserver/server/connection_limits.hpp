#pragma once
// How many connections the server holds, in all and per client address, so that idle sockets can use up
// neither the process's descriptors nor the room left for other clients. A connection holds a Slot for
// its life. Runs on the server's one thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

namespace zv::devserver {

class ConnectionLimits {
 public:
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class ConnectionLimits;
    Slot(ConnectionLimits* limits, std::string client);
    ConnectionLimits* limits_;
    std::string client_;
  };

  ConnectionLimits(std::size_t max_total, std::size_t max_per_client);

  // A slot for one more connection of `client`; none when that client or the server is at its limit.
  std::optional<Slot> admit(const std::string& client);
  bool full() const { return total_ >= max_total_; }
  std::size_t open() const { return total_; }
  // Called whenever a slot is given back; the owner clears it before the limits go away.
  std::function<void()> on_release;

 private:
  void release(const std::string& client);

  std::size_t max_total_;
  std::size_t max_per_client_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_client_;
};

// The limit on connections that the descriptor limit of this process leaves room for, keeping
// `reserve` descriptors for the database, the listener, logs and the runtime.
std::size_t connections_for_descriptor_limit(std::size_t reserve = 64);

}  // namespace zv::devserver
