#include "app/update/update_texts.hpp"

#include "app/update/update_offer.hpp"

namespace zv::app::update::texts {

QString updateAddressInvalid() { return QStringLiteral("更新地址配置无效"); }
QString checkNetworkFailed() { return QStringLiteral("检查更新失败，请检查网络后重试"); }
QString checkServerFailed(int status) { return QStringLiteral("检查更新失败（服务器返回 %1）").arg(status); }
QString releaseInfoIncomplete() { return QStringLiteral("版本信息不完整，请稍后再试"); }

QString workFolderFailedPrefix() { return QStringLiteral("无法创建更新临时目录："); }
QString downloadFailedPrefix() { return QStringLiteral("下载安装包失败："); }
QString downloadHttpFailed(int status) { return QStringLiteral("下载安装包失败（HTTP %1）").arg(status); }
QString downloadInterrupted() { return QStringLiteral("下载意外中断，请重试"); }
QString downloadTimedOut() { return QStringLiteral("下载超时，请检查网络后重试"); }
QString downloadNoSpace(std::int64_t needed, std::int64_t available) {
  return QStringLiteral("磁盘空间不足（需要 %1，可用 %2）").arg(byteCountLabel(needed), byteCountLabel(available));
}

QString integrityFailed() { return QStringLiteral("安装包完整性校验失败，请重试"); }
QString unpackFailed() { return QStringLiteral("无法解压更新安装包，请稍后重试"); }
QString contentRefused() { return QStringLiteral("安装包内容校验失败，已取消更新"); }
QString signatureRefused() { return QStringLiteral("安装包开发者签名校验未通过，已取消更新"); }
QString stagingFailed() { return QStringLiteral("准备新版本文件失败，请重试"); }

QString installStartFailedPrefix() { return QStringLiteral("启动更新安装失败："); }
QString openedInstallerMessage() {
  return QStringLiteral("已完成下载与签名校验，已为你打开安装包所在的文件夹，请解压后运行其中的 install.sh 完成更新。");
}

QString channelLabel() { return QStringLiteral("Linux"); }

QString attemptFailedLog(int code, const QString& text, const QString& detail) {
  return QStringLiteral("更新失败（%1）：%2%3").arg(code).arg(text, detail.isEmpty() ? QString() : u' ' + detail);
}

}  // namespace zv::app::update::texts
