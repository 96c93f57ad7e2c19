// A release bundle as the updater reads and unpacks it, any bytes (the reader takes a plain tarball as well as
// a gzipped one, so that the fuzzer can change the entries behind an intact signed list): checked against the
// key below, whose private half signed the seeds and was then thrown away, and unpacked into a scratch folder
// that is emptied after every input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/update/bundle/archive_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zv::app::update::bundle;

constexpr std::string_view kSeedKey = "d9deff0a16019f63cbe1a9c5b3823a87866a58744abe5b82b990ac28c72a4ce0";

struct Scratch {
  fs::path root;
  Scratch() {
    std::string name = (fs::temp_directory_path() / "zv-fuzz-bundle-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    root = name;
  }
  ~Scratch() { fs::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("zv-fuzz-bundle", MFD_CLOEXEC);
  static const fs::path archive = "/proc/self/fd/" + std::to_string(fd);
  static const Scratch scratch;
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  ReadOptions options;
  options.key = *publicKeyFromHex(kSeedKey);
  options.extractTo = scratch.root / "tree";
  (void)readBundle(archive, options);
  std::error_code ignored;
  fs::remove_all(*options.extractTo, ignored);
  return 0;
}
