#pragma once
// What the file-transfer sheet shows, as pure functions of its state: the one banner, the body, the enabled
// buttons, a row's kind and second line, the folder text, the percentage, and the local name a downloaded file is
// offered under.
#include <cstdint>
#include <optional>

#include <QString>

#include "app/peer_rpc/peer_rpc_records.hpp"

namespace zv::app::tools_sheets {

// The most one upload carries; exactly this much is sent.
inline constexpr std::int64_t kUploadLimit = 52428800;

// The running transfer as the progress banner shows it.
struct TransferProgress {
  QString caption;
  double fraction = 0;
  friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

struct Banner {
  enum class Kind { none, progress, error, status };
  Kind kind = Kind::none;
  QString text;        // the caption or the message
  double fraction = 0;  // progress only
  friend bool operator==(const Banner&, const Banner&) = default;
};
// The first present of progress, error and status; a progress caption falls back on the status, then on
// "正在传输...".
Banner bannerFor(const std::optional<TransferProgress>& transfer, const std::optional<QString>& error,
                 const std::optional<QString>& status);
// The fraction times 100 to the nearest whole number, halves up, and "%".
QString percentText(double fraction);

// blank: no folder to show, or an error the banner says: the body shows nothing beside it.
enum class Body { loading, list, empty, blank };
// The rows whenever there are any (a reload keeps them); else exactly one of the spinner, the error (in the
// banner, over a blank body) and the empty view; an empty folder never as an empty list.
Body bodyFor(bool isLoading, bool itemsEmpty, bool folderShown, bool errorShown);
// Upload and new folder need a folder shown and nothing running.
bool canWriteInto(const QString& currentCwd, bool isLoading);

enum class EntryKind { folder, image, video, audio, archive, pdf, document };
// A folder, or a file by the last extension of its name in any letter case.
EntryKind entryKind(const peer_rpc::RemoteFSItem& item);
// The symbol of the kind's icon tile.
QString entrySymbol(EntryKind kind);
// The second line of a file row: "文件夹", or the size in decimal units with " · " and the local "MM-dd HH:mm" of
// the modification time when it is known (1 or more).
QString entrySubtitle(const peer_rpc::RemoteFSItem& item);

// "正在读取电脑文件夹..." while the first folder is being read, nothing when no folder could be read, then the
// path of the folder shown with the home folder as "~".
QString folderText(const QString& currentCwd, bool isLoading);

// One safe file name from the name the host reported: its last path component, without control characters or
// leading dots, at most 255 bytes; "download.bin" when nothing is left.
QString saveFileName(const QString& hostName);
// The last path component of a path the host reported.
QString lastPathComponent(const QString& path);

}  // namespace zv::app::tools_sheets
