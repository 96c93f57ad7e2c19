#pragma once
// A failure of updates (the error domain "ZVAppUpdate"): its code and the text the user is shown. Codes: the
// HTTP status of a failed check or download, -1 for an interrupted download, -2 for a download
// without the disk space it needs, 1001 to 1005 for the integrity,
// unpacking, content, signature and staging checks, the system's error number for a file step; a cancelled
// download is kCancelled.
#include <QString>

namespace zv::app::update {

struct UpdateError {
  int code = 0;
  QString description;
  // What failed, for the debug log (never shown as the user's text; names from a bundle come printable only).
  QString detail;
  bool operator==(const UpdateError&) const = default;
};

namespace error_code {
inline constexpr int kCancelled = -999;
inline constexpr int kInterrupted = -1;
inline constexpr int kNoSpace = -2;
inline constexpr int kIntegrity = 1001;
inline constexpr int kUnpack = 1002;
inline constexpr int kContent = 1003;
inline constexpr int kSignature = 1004;
inline constexpr int kStaging = 1005;
}  // namespace error_code

}  // namespace zv::app::update
