#pragma once
// How reading, checking or writing a release bundle failed: the kind decides what the user is told, the detail
// says which entry or step (for the packaging tool's messages and the debug log).
#include <expected>
#include <string>

namespace zv::app::update::bundle {

enum class BundleFault {
  unreadable,  // not a gzip tarball, or cut short
  content,     // an entry that is unsafe, not listed, or not as listed; a list that does not hold
  signature,   // no signed list in front, or a signature the key does not verify
  io,          // a file of ours could not be read or written
};

struct BundleError {
  BundleFault fault;
  std::string detail;
};

template <class T>
using BundleResult = std::expected<T, BundleError>;

inline std::unexpected<BundleError> bundleFailure(BundleFault fault, std::string detail) {
  return std::unexpected(BundleError{fault, std::move(detail)});
}

}  // namespace zv::app::update::bundle
