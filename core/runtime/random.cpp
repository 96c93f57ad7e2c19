#include "core/runtime/random.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zv::random {
namespace {

bool fill_from_kernel(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool try_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) break;
    done += chunk;
  }
  return done == out.size() || fill_from_kernel(out.subspan(done));
}

void fill(std::span<std::uint8_t> out) {
  if (!try_fill(out)) std::abort();
}

std::vector<std::uint8_t> bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  fill(out);
  return out;
}

std::uint64_t u64() {
  std::uint8_t raw[8];
  fill(raw);
  std::uint64_t value;
  std::memcpy(&value, raw, sizeof value);
  return value;
}

std::uint64_t below(std::uint64_t bound) {
  // Reject the top partial range so that every residue is equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  for (;;) {
    const std::uint64_t value = u64();
    if (value < limit) return value % bound;
  }
}

}  // namespace zv::random
