// The mapped read of a DMA-BUF plane, on a memfd (which maps as a linear DMA-BUF and refuses the sync call).
#include "app/platform/screencast/dmabuf_plane.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace zv::app::platform {
namespace {

TEST(DmaBufPlane, MapsThePlaneFromItsOffsetAndReadsDespiteARefusedSync) {
  std::vector<std::uint8_t> contents(3 * 4096);
  std::iota(contents.begin(), contents.end(), std::uint8_t{0});
  const int fd = memfd_create("zv-plane-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  // On a page, inside one, across a page's end.
  for (const std::size_t offset : {std::size_t{0}, std::size_t{100}, std::size_t{4096 + 4090}}) {
    SCOPED_TRACE(offset);
    auto plane = DmaBufPlane::map(fd, offset, 64);
    ASSERT_TRUE(plane) << plane.error();
    EXPECT_EQ(plane->size(), 64u);
    DmaBufPlane::Read read(*plane);
    EXPECT_TRUE(std::equal(plane->bytes(), plane->bytes() + 64, contents.begin() + static_cast<std::ptrdiff_t>(offset)));
  }
  // Moved, the mapping stays the one plane's.
  auto first = DmaBufPlane::map(fd, 100, 64);
  ASSERT_TRUE(first);
  DmaBufPlane moved = std::move(*first);
  EXPECT_EQ(moved.bytes()[0], contents[100]);
  close(fd);
}

TEST(DmaBufPlane, ABufferWithoutMemoryIsRefused) {
  EXPECT_FALSE(DmaBufPlane::map(-1, 0, 64));
  const int fd = memfd_create("zv-plane-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(DmaBufPlane::map(fd, 0, 0));
  close(fd);
  // A descriptor that cannot be mapped at all.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto refused = DmaBufPlane::map(fds[0], 0, 64);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("cannot map"), std::string::npos) << refused.error();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace zv::app::platform
