#pragma once
// Cryptographically secure random values for keys, nonces, identifiers and ICE credentials.
#include <cstdint>
#include <span>
#include <vector>

namespace zv::random {

// Fills `out` from OpenSSL's generator, falling back to the kernel's (getrandom) if OpenSSL fails; false when
// neither yields bytes.
bool try_fill(std::span<std::uint8_t> out);

// try_fill for callers that cannot report a failure: aborts the process when it fails, since carrying on
// with predictable keys would be worse.
void fill(std::span<std::uint8_t> out);

// `count` secure random bytes.
std::vector<std::uint8_t> bytes(std::size_t count);

// A secure random 64-bit value.
std::uint64_t u64();

// A secure random value uniformly distributed in [0, bound); `bound` must be above 0.
std::uint64_t below(std::uint64_t bound);

}  // namespace zv::random
