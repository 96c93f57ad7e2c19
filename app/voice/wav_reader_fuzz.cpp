// The recording's WAV file as the voice client reads it for a request: any bytes in a file of their own (in
// memory, reached by its /proc path, as the reader opens files by name).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/voice/voice_pcm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("zv-fuzz-wav", MFD_CLOEXEC);
  static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  (void)zv::app::voice::ZVQwenVoicePCM::ready(path);
  return 0;
}
