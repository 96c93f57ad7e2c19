#include "app/tools_sheets/remote_files_rules.hpp"

#include <cmath>

#include <QDateTime>

#include "app/account/display_texts.hpp"
#include "app/bridge/time_texts.hpp"
#include "app/support/byte_count_text.hpp"
#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets {

Banner bannerFor(const std::optional<TransferProgress>& transfer, const std::optional<QString>& error,
                 const std::optional<QString>& status) {
  if (transfer) {
    const QString caption = !transfer->caption.isEmpty() ? transfer->caption : status.value_or(texts::transferring());
    return {Banner::Kind::progress, caption, transfer->fraction};
  }
  if (error) return {Banner::Kind::error, *error, 0};
  if (status) return {Banner::Kind::status, *status, 0};
  return {};
}

QString percentText(double fraction) {
  return QString::number(std::lround(fraction * 100)) + QStringLiteral("%");
}

Body bodyFor(bool isLoading, bool itemsEmpty, bool folderShown, bool errorShown) {
  if (!itemsEmpty) return Body::list;
  if (isLoading) return Body::loading;
  return folderShown && !errorShown ? Body::empty : Body::blank;
}

bool canWriteInto(const QString& currentCwd, bool isLoading) { return !currentCwd.isEmpty() && !isLoading; }

EntryKind entryKind(const peer_rpc::RemoteFSItem& item) {
  if (item.is_dir) return EntryKind::folder;
  const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : item.name.mid(dot + 1).toLower();
  const auto in = [&](std::initializer_list<const char*> list) {
    for (const char* e : list) {
      if (ext == QLatin1String(e)) return true;
    }
    return false;
  };
  if (in({"png", "jpg", "jpeg", "heic", "gif", "webp", "svg"})) return EntryKind::image;
  if (in({"mp4", "mov", "mkv", "avi"})) return EntryKind::video;
  if (in({"mp3", "m4a", "wav", "flac"})) return EntryKind::audio;
  if (in({"zip", "rar", "7z", "tar", "gz", "dmg"})) return EntryKind::archive;
  if (in({"pdf"})) return EntryKind::pdf;
  return EntryKind::document;
}

QString entrySymbol(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder: return QStringLiteral("folder.fill");
    case EntryKind::image: return QStringLiteral("photo.fill");
    case EntryKind::video: return QStringLiteral("film.fill");
    case EntryKind::audio: return QStringLiteral("music.note");
    case EntryKind::archive: return QStringLiteral("doc.zipper");
    case EntryKind::pdf: return QStringLiteral("doc.richtext.fill");
    case EntryKind::document: break;
  }
  return QStringLiteral("doc.fill");
}

QString entrySubtitle(const peer_rpc::RemoteFSItem& item) {
  if (item.is_dir) return QStringLiteral("文件夹");
  QString text = support::fileByteCountText(item.size_bytes);
  if (item.modified_unix >= 1) {
    text += QStringLiteral(" · ") +
            bridge::ZVFastDateFormatter::shortMonthDayTime(QDateTime::fromSecsSinceEpoch(item.modified_unix, Qt::UTC));
  }
  return text;
}

QString folderText(const QString& currentCwd, bool isLoading) {
  if (!currentCwd.isEmpty()) return account::prettyPath(currentCwd);
  return isLoading ? texts::readingFolder() : QString();
}

QString lastPathComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString saveFileName(const QString& hostName) {
  QString name = hostName;
  // Either separator: a host on another system may use the other one.
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  name = name.mid(cut + 1);
  name.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
  name = name.trimmed();
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  while (name.toUtf8().size() > 255) name.chop(name.back().isLowSurrogate() ? 2 : 1);
  if (name.isEmpty()) return QStringLiteral("download.bin");
  return name;
}

}  // namespace zv::app::tools_sheets
