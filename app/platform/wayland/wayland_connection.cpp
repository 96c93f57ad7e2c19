#include "app/platform/wayland/wayland_connection.hpp"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <wayland-client.h>

namespace zv::app::platform {
namespace {

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  static_cast<WaylandConnection*>(data)->addGlobal(name, interface, version);
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  static_cast<WaylandConnection*>(data)->removeGlobal(name);
}
const wl_registry_listener kRegistry{onGlobal, onGlobalRemove};

void onGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t) {
  auto* o = static_cast<WaylandOutput*>(data);
  o->x = x;
  o->y = y;
}
void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<WaylandOutput*>(data);
  o->width = width;
  o->height = height;
}
void onDone(void*, wl_output*) {}
void onScale(void*, wl_output*, std::int32_t) {}
void onName(void* data, wl_output*, const char* name) { static_cast<WaylandOutput*>(data)->name = name; }
void onDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutput{onGeometry, onMode, onDone, onScale, onName, onDescription};

}  // namespace

std::expected<std::unique_ptr<WaylandConnection>, std::string> WaylandConnection::open(const std::string& display) {
  wl_display* d = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!d) return std::unexpected("cannot connect to the Wayland compositor " + display);
  std::unique_ptr<WaylandConnection> c(new WaylandConnection);
  c->display_ = d;
  c->registry_ = wl_display_get_registry(d);
  wl_registry_add_listener(c->registry_, &kRegistry, c.get());
  // The globals, then the outputs' first description (bound while the globals arrived).
  if (!c->roundtrip() || !c->roundtrip()) return std::unexpected("the Wayland compositor " + display + " went away");
  return c;
}

WaylandConnection::~WaylandConnection() {
  for (auto& o : outputs_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.output));
  if (shm_) wl_shm_destroy(shm_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
}

void WaylandConnection::addGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
  globals_.push_back({name, interface, version});
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto& o = outputs_.emplace_back();
    o.globalName = name;
    o.output = static_cast<wl_output*>(
        wl_registry_bind(registry_, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
    wl_output_add_listener(o.output, &kOutput, &o);
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !shm_) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry_, name, &wl_seat_interface, 1));
  }
}

void WaylandConnection::removeGlobal(std::uint32_t name) {
  std::erase_if(globals_, [&](const Global& g) { return g.name == name; });
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    if (it->globalName != name) continue;
    // Left in place (its listener holds its address), without a size: no longer listed.
    it->width = it->height = 0;
    it->name.clear();
  }
}

std::vector<WaylandOutput> WaylandConnection::outputs() const {
  std::vector<WaylandOutput> live;
  for (const auto& o : outputs_)
    if (o.width > 0 && o.height > 0) live.push_back(o);
  return live;
}

std::optional<WaylandConnection::Global*> WaylandConnection::global(const char* interface) {
  for (auto& g : globals_)
    if (g.interface == interface) return &g;
  return std::nullopt;
}

bool WaylandConnection::offers(const char* interface) const {
  return std::any_of(globals_.begin(), globals_.end(), [&](const Global& g) { return g.interface == interface; });
}

void* WaylandConnection::bind(const wl_interface* interface, std::uint32_t maxVersion) {
  auto g = global(interface->name);
  if (!g) return nullptr;
  (*g)->bound = std::min<std::uint32_t>({(*g)->version, maxVersion, static_cast<std::uint32_t>(interface->version)});
  return wl_registry_bind(registry_, (*g)->name, interface, (*g)->bound);
}

std::uint32_t WaylandConnection::boundVersion(const char* interface) const {
  for (const auto& g : globals_)
    if (g.interface == interface) return g.bound;
  return 0;
}

bool WaylandConnection::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

bool WaylandConnection::broken() const { return wl_display_get_error(display_) != 0; }

bool WaylandConnection::dispatchFor(int timeoutMs) {
  // The reading protocol of libwayland: prepare, flush, wait, read, then dispatch what was read.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready <= 0) {
    wl_display_cancel_read(display_);
    return ready == 0 || errno == EINTR;
  }
  if (wl_display_read_events(display_) < 0) return false;
  return wl_display_dispatch_pending(display_) >= 0;
}

std::expected<std::unique_ptr<ShmBuffer>, std::string> ShmBuffer::create(wl_shm* shm, std::uint32_t format, int width,
                                                                       int height, int stride) {
  if (!shm) return std::unexpected("the compositor offers no shared memory");
  if (width <= 0 || height <= 0 || stride < width * 4 || stride > (1 << 16) * 4 || height > (1 << 15))
    return std::unexpected("the compositor asked for a buffer of an unusable size");
  const std::size_t size = static_cast<std::size_t>(stride) * height;
  const int fd = memfd_create("zv-capture", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) ::close(fd);
    return std::unexpected("no shared memory for the capture");
  }
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return std::unexpected("cannot map the capture's shared memory");
  }
  std::unique_ptr<ShmBuffer> b(new ShmBuffer);
  b->data_ = static_cast<std::uint8_t*>(mapped);
  b->size_ = size;
  b->format_ = format;
  b->width_ = width;
  b->height_ = height;
  b->stride_ = stride;
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  b->buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  // The buffer keeps the pool's memory; the compositor holds its own reference to the file.
  wl_shm_pool_destroy(pool);
  ::close(fd);
  return b;
}

ShmBuffer::~ShmBuffer() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (data_) munmap(data_, size_);
}

}  // namespace zv::app::platform
