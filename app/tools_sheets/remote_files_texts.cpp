#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets::texts {

QString sheetTitle() { return QStringLiteral("文件传输"); }
QString readingFolder() { return QStringLiteral("正在读取电脑文件夹..."); }
QString parentButton() { return QStringLiteral("上级"); }
QString transferring() { return QStringLiteral("正在传输..."); }
QString loadingList(const QString& deviceTitle) {
  return QStringLiteral("正在读取「") + deviceTitle + QStringLiteral("」文件列表...");
}
QString emptyFolderTitle() { return QStringLiteral("此文件夹为空"); }
QString emptyFolderDescription() { return QStringLiteral("点击右上角可将手机文件或相册照片发送到电脑当前目录"); }
QString doneButton() { return QStringLiteral("完成"); }
QString uploadButton() { return QStringLiteral("上传文件"); }
QString downloadButton() { return QStringLiteral("下载"); }
QString newFolderHelp() { return QStringLiteral("新建文件夹"); }
QString refreshHelp() { return QStringLiteral("刷新"); }
QString dismissErrorHelp() { return QStringLiteral("关闭提示"); }

QString downloading(const QString& name) { return QStringLiteral("正在下载 ") + name + QStringLiteral("..."); }
QString chooseSaveLocation() { return QStringLiteral("下载完成，请选择保存位置"); }
QString saved(const QString& name) { return QStringLiteral("已保存：") + name; }
QString saveFailed(const QString& reason) { return QStringLiteral("保存失败：") + reason; }
QString tooManyDownloads(int running) {
  return QStringLiteral("已有 %1 个文件正在下载，请等其中一个完成后再试").arg(running);
}
QString downloadFailedTitle() { return QStringLiteral("文件下载失败"); }
QString downloadFailed(const QString& deviceName, const QString& name, const QString& reason) {
  return QStringLiteral("未能从「%1」下载 %2：%3").arg(deviceName, name, reason);
}
QString notKept(const QString& deviceName, const QString& name, const QString& reason) {
  return QStringLiteral("已从「%1」下载 %2，但未能存入接收文件夹：%3").arg(deviceName, name, reason);
}
QString folderNotMade(const QString& folder) { return QStringLiteral("无法创建文件夹 ") + folder; }
QString noFreeName(const QString& name) { return QStringLiteral("接收文件夹中同名文件过多：") + name; }

QString uploadTooLarge() { return QStringLiteral("单次上传文件大小上限为 50 MB"); }
QString uploading(const QString& name) { return QStringLiteral("正在上传 ") + name + QStringLiteral("..."); }
QString uploaded(const QString& savedName) { return QStringLiteral("已上传至电脑：") + savedName; }
QString unreadableFile(const QString& name, const QString& reason) {
  return QStringLiteral("无法读取文件「") + name + QStringLiteral("」：") + reason;
}
QString notARegularFile(const QString& name) {
  return QStringLiteral("「") + name + QStringLiteral("」不是普通文件，无法上传");
}

QString newFolderTitle() { return QStringLiteral("新建文件夹"); }
QString newFolderPlaceholder() { return QStringLiteral("文件夹名称"); }
QString cancelButton() { return QStringLiteral("取消"); }
QString createButton() { return QStringLiteral("创建"); }
QString folderCreated(const QString& name) { return QStringLiteral("已创建文件夹：") + name; }

}  // namespace zv::app::tools_sheets::texts
