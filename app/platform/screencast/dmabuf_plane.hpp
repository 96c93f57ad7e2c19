#pragma once
// A DMA-BUF plane of a screen cast, read by the CPU: mapped read-only once for the buffer's life (the descriptor
// stays PipeWire's), each read bracketed by the kernel's sync calls so that what the GPU wrote is what is read.
// Only planes laid out as plain rows can be read so; a tiled or compressed layout needs the GPU.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace zv::app::platform {

// DRM format modifiers: rows in plain order, and a layout the allocating driver chose without naming it (plain
// rows for the buffers a compositor shares when it has nothing better; a mapped read is all we can try).
constexpr std::uint64_t kModifierLinear = 0;
constexpr std::uint64_t kModifierImplicit = 0x00ffffffffffffffULL;

constexpr bool mappableModifier(std::uint64_t modifier) {
  return modifier == kModifierLinear || modifier == kModifierImplicit;
}

class DmaBufPlane {
 public:
  // size bytes from offset of the buffer behind fd.
  static std::expected<DmaBufPlane, std::string> map(int fd, std::uint64_t offset, std::size_t size);
  DmaBufPlane(DmaBufPlane&& other) noexcept;
  DmaBufPlane& operator=(DmaBufPlane&& other) noexcept;
  DmaBufPlane(const DmaBufPlane&) = delete;
  DmaBufPlane& operator=(const DmaBufPlane&) = delete;
  ~DmaBufPlane();

  const std::uint8_t* bytes() const { return base_ + lead_; }
  std::size_t size() const { return length_ - lead_; }

  // A CPU read of the plane, from construction to destruction.
  class Read {
   public:
    explicit Read(const DmaBufPlane& plane);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

   private:
    int fd_;
  };

 private:
  DmaBufPlane() = default;
  int fd_ = -1;  // not ours
  std::uint8_t* base_ = nullptr;
  std::size_t length_ = 0;  // of the mapping, from base_
  std::size_t lead_ = 0;    // from base_ to the plane's offset (mappings start on a page)
};

}  // namespace zv::app::platform
