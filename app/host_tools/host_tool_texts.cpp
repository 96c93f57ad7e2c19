#include "app/host_tools/host_tool_texts.hpp"

#include "app/support/byte_count_text.hpp"

namespace zv::app::host_tools::texts {

namespace {
QString t(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

QString unknownMethod() { return t("未知远程工具指令: "); }
QString toolStopped() { return t("被控主机服务已停止"); }

QString badDownloadRequest() { return t("无效的下载请求参数"); }
QString badChunkDownloadRequest() { return t("无效的分片下载请求参数"); }
QString badUploadRequest() { return t("无效的上传请求参数"); }
QString badChunkUploadRequest() { return t("无效的分片上传请求参数"); }
QString badMkdirRequest() { return t("无效的新建文件夹参数"); }

QString invalidPath() { return t("无效的文件路径"); }
QString pathNotAbsolute() { return t("路径必须为绝对路径"); }
QString writeThroughSymlink() { return t("禁止通过符号链接覆盖写入文件"); }
QString invalidItemName() { return t("无效的文件或目录名称"); }
QString parentMissing() { return t("目标父目录不存在"); }
QString outsideReceiveFolder() { return t("对方电脑已开启「文件传输仅限接收文件夹」，禁止访问该目录"); }
QString protectedPath() { return t("出于系统与凭据安全保护，禁止通过远程文件传输访问该敏感路径"); }
QString invalidUploadName() { return t("不允许上传隐藏文件或无效文件名"); }
QString invalidFolderName() { return t("无效的新建文件夹名称"); }
QString pathChanged() { return t("文件路径在访问时发生变化，请重试"); }

QString folderMissing(const QString& path) { return t("文件夹不存在: ") + path; }
QString fileMissingOrFolder() { return t("目标文件不存在或是文件夹"); }
QString notARegularFile() { return t("只能传输普通文件"); }
QString wholeDownloadTooLarge(std::int64_t size) {
  return t("请升级使用分片下载通道（文件大小 ") + support::fileByteCountText(size) + t("）");
}
QString chunkedDownloadTooLarge(std::int64_t size) {
  return t("单次文件传输上限为 50 MB（当前文件 ") + support::fileByteCountText(size) + t("）");
}
QString uploadBase64Invalid() { return t("文件内容解码失败"); }
QString chunkBase64Invalid() { return t("文件分片解码失败"); }
QString uploadTooLarge() { return t("单次上传文件上限为 50 MB"); }
QString wholeUploadTooLarge() { return t("整文件上传上限为 8 MB，更大的文件请分片上传"); }
QString uploadChunkTooLarge() { return t("单个上传分片上限为 4 MB"); }
QString invalidTransferId() { return t("无效的传输标识"); }
QString invalidOffset() { return t("无效的分片偏移量"); }
QString stagedSizeExceeded() { return t("上传分片累计大小超出 50 MB 上限"); }
QString stagingExpired() { return t("上传临时分片已失效，请重新上传"); }
QString chunkGap() { return t("上传分片不连续（缺少前置分片）"); }
QString uploadSizeMismatch(std::int64_t declared, std::int64_t received) {
  return t("上传文件大小与声明不符（应为 %1 字节，实际收到 %2 字节）").arg(declared).arg(received);
}
QString uploadQuotaExceeded() { return t("同时进行的上传过多，请等待当前上传完成"); }
QString noFreeName() { return t("目标文件夹中同名文件过多，无法保存"); }

QString terminalDisabled() { return t("对方电脑已在安全设置中关闭「允许远程终端命令」"); }
QString badTerminalRequest() { return t("无效的终端命令参数"); }
QString terminalCallerBusy(int limit) {
  return t("此设备已有 %1 条终端命令正在运行，请等待其结束后再试").arg(limit);
}
QString terminalBusy() { return t("对方电脑正在运行的终端命令过多，请稍后再试"); }
QString cdFolderMissing() { return t("cd: 目录不存在: "); }
QString terminalOutputTruncated() { return t("\n...[输出过长，已截断显示]..."); }
QString terminalTimedOut() { return t("\n[命令运行超过 15 秒未结束，已自动停止]"); }
QString terminalCommandLog(qsizetype length, std::int32_t exitCode, std::int64_t durationMs) {
  return QStringLiteral("远程终端命令：%1 个字符，退出码 %2，用时 %3 ms").arg(length).arg(exitCode).arg(durationMs);
}

QString badPowerRequest() { return t("无效的电源操作参数"); }
QString unsupportedPowerAction() { return t("不支持的电源指令: "); }
QString screenLocked() { return t("已锁定电脑屏幕"); }
QString goingToSleep() { return t("电脑正在进入睡眠状态"); }
QString restartSent() { return t("已向电脑发送重启指令"); }
QString shutdownSent() { return t("已向电脑发送关机指令"); }
QString powerActionFailed(const QString& label, const QString& reason) {
  return t("无法执行远程") + label + t("：") + reason;
}

QString lockScreenLabel() { return t("锁屏"); }
QString sleepLabel() { return t("睡眠"); }
QString restartLabel() { return t("重启"); }
QString shutdownLabel() { return t("关机"); }

QString noWindowToShow() { return t("未找到可展示的应用窗口，请先在这台电脑上打开一个应用"); }
QString windowSwitchCancelled() { return t("窗口切换已取消"); }
QString desktopName() { return t("桌面"); }

}  // namespace zv::app::host_tools::texts
