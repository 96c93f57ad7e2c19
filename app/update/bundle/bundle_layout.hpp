#pragma once
// What a release bundle looks like, and the texts that may become names in it: the tarball holds one folder,
// "zvremote", the install tree; the tree's folder "bundle" holds the signed file list and its signature, and
// everything else in the tree is listed there. The bounds keep what a bundle can make us read or write finite.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv::app::update::bundle {

inline constexpr std::string_view kTopFolder = "zvremote";
inline constexpr std::string_view kBundleFolder = "bundle";
inline constexpr std::string_view kListPath = "bundle/files.list";
inline constexpr std::string_view kSignaturePath = "bundle/files.sig";
inline constexpr std::size_t kSignatureBytes = 64;

inline constexpr std::size_t kMaxListBytes = 4u << 20;
inline constexpr std::size_t kMaxEntries = 50000;
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 31;
inline constexpr std::uint64_t kMaxTreeBytes = 4ull << 30;

// A version or build text that may go into a file name: 1 to 64 of [0-9A-Za-z._+-], not beginning with a dot.
bool isSafeNameText(std::string_view text);
// A path inside the tree: segments of [0-9A-Za-z._+-] joined by "/", none empty, "." or "..", no "/" at either
// end.
bool isSafeRelativePath(std::string_view path);

}  // namespace zv::app::update::bundle
