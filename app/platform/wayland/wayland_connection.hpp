#pragma once
// One connection to the Wayland compositor and what its registry offers: the outputs (monitors) with their
// place in the layout and their size, shared memory, the seat, and the globals a backend binds by name. Used by
// one thread at a time; each backend object keeps a connection of its own.
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_output;
struct wl_shm;
struct wl_seat;
struct wl_interface;
struct wl_buffer;

namespace zv::app::platform {

struct WaylandOutput {
  std::uint32_t globalName = 0;  // the registry's name: stable while the output exists
  wl_output* output = nullptr;
  std::string name;              // the compositor's connector name ("HEADLESS-1"), when it says
  int x = 0, y = 0;              // place in the layout
  int width = 0, height = 0;     // the current mode, in pixels
};

class WaylandConnection {
 public:
  // display: the socket's name or path; empty: $WAYLAND_DISPLAY. Fails when the compositor cannot be reached.
  static std::expected<std::unique_ptr<WaylandConnection>, std::string> open(const std::string& display);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  // Whether the compositor offers a global of that interface.
  bool offers(const char* interface) const;
  // Binds the global of that interface at min(its version, maxVersion); none when it is not offered.
  void* bind(const wl_interface* interface, std::uint32_t maxVersion);
  std::uint32_t boundVersion(const char* interface) const;

  // The outputs that are there now, with a size, in the order the compositor announced them.
  std::vector<WaylandOutput> outputs() const;
  wl_shm* shm() const { return shm_; }
  wl_seat* seat() const { return seat_; }
  // Sends what is queued and handles what arrives until the compositor has answered; false when the connection
  // is broken.
  bool roundtrip();
  // Waits up to timeoutMs for events and handles them; false when the connection is broken.
  bool dispatchFor(int timeoutMs);
  bool broken() const;

  // Called by the registry's listener.
  void addGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
  void removeGlobal(std::uint32_t name);

 private:
  WaylandConnection() = default;
  struct Global {
    std::uint32_t name;
    std::string interface;
    std::uint32_t version;
    std::uint32_t bound = 0;
  };
  std::optional<Global*> global(const char* interface);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  std::vector<Global> globals_;
  std::deque<WaylandOutput> outputs_;  // the listeners hold their addresses: entries never move
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
};

// A shared-memory buffer the compositor writes into: one anonymous file mapped on both sides.
class ShmBuffer {
 public:
  static std::expected<std::unique_ptr<ShmBuffer>, std::string> create(wl_shm* shm, std::uint32_t format, int width,
                                                                     int height, int stride);
  ~ShmBuffer();
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_; }
  std::uint8_t* data() const { return data_; }
  bool fits(std::uint32_t format, int width, int height, int stride) const {
    return format == format_ && width == width_ && height == height_ && stride == stride_;
  }

 private:
  ShmBuffer() = default;
  wl_buffer* buffer_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t format_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
};

}  // namespace zv::app::platform
