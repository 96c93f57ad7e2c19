#include "app/update/bundle/bundle_layout.hpp"

#include <algorithm>

namespace zv::app::update::bundle {
namespace {

bool isNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' ||
         c == '+' || c == '-';
}

bool isSafeSegment(std::string_view segment) {
  return !segment.empty() && segment.size() <= 255 && segment != "." && segment != ".." &&
         std::all_of(segment.begin(), segment.end(), isNameChar);
}

}  // namespace

bool isSafeNameText(std::string_view text) {
  return !text.empty() && text.size() <= 64 && text.front() != '.' && std::all_of(text.begin(), text.end(), isNameChar);
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.size() > 4096) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (!isSafeSegment(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace zv::app::update::bundle
