#include "app/platform/screencast/dmabuf_plane.hpp"

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zv::app::platform {
namespace {

// The sync call is advice to the kernel (caches, fences); a buffer that is plain memory refuses it (ENOTTY, as a
// memfd does), and a read without it is then as good as any. An interrupted call is tried a few times more.
void sync(int fd, std::uint64_t flags) {
  dma_buf_sync request{flags};
  for (int tries = 0; tries < 4; ++tries)
    if (::ioctl(fd, DMA_BUF_IOCTL_SYNC, &request) == 0 || (errno != EINTR && errno != EAGAIN)) return;
}

}  // namespace

std::expected<DmaBufPlane, std::string> DmaBufPlane::map(int fd, std::uint64_t offset, std::size_t size) {
  if (fd < 0 || size == 0) return std::unexpected("the screen cast's buffer has no memory");
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  DmaBufPlane plane;
  plane.fd_ = fd;
  plane.lead_ = static_cast<std::size_t>(offset % page);
  plane.length_ = plane.lead_ + size;
  void* mapped = ::mmap(nullptr, plane.length_, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset - plane.lead_));
  if (mapped == MAP_FAILED)
    return std::unexpected(std::string("cannot map the screen cast's DMA-BUF: ") + std::strerror(errno));
  plane.base_ = static_cast<std::uint8_t*>(mapped);
  return plane;
}

DmaBufPlane::DmaBufPlane(DmaBufPlane&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      lead_(std::exchange(other.lead_, 0)) {}

DmaBufPlane& DmaBufPlane::operator=(DmaBufPlane&& other) noexcept {
  if (this != &other) {
    if (base_) ::munmap(base_, length_);
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    lead_ = std::exchange(other.lead_, 0);
  }
  return *this;
}

DmaBufPlane::~DmaBufPlane() {
  if (base_) ::munmap(base_, length_);
}

DmaBufPlane::Read::Read(const DmaBufPlane& plane) : fd_(plane.fd_) { sync(fd_, DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ); }

DmaBufPlane::Read::~Read() { sync(fd_, DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ); }

}  // namespace zv::app::platform
