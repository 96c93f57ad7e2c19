#include "app/tools_sheets/remote_tools_texts.hpp"

namespace zv::app::tools_sheets::texts {

QString terminalTitle() { return QStringLiteral("远程终端"); }
QString quickListFiles() { return QStringLiteral("查看文件"); }
QString quickDesktop() { return QStringLiteral("切到桌面"); }
QString quickDiskSpace() { return QStringLiteral("磁盘空间"); }
QString quickTopProcesses() { return QStringLiteral("占用排行"); }
QString quickNetworkAddresses() { return QStringLiteral("网络地址"); }
QString quickBattery() { return QStringLiteral("电池电量"); }
QString clearButton() { return QStringLiteral("清屏"); }
QString runButton() { return QStringLiteral("执行"); }
QString commandPlaceholder() { return QStringLiteral("输入命令后回车执行..."); }
QString terminalStatus(const QString& deviceTitle, const QString& folder) {
  return QStringLiteral("已连接「") + deviceTitle + QStringLiteral("」终端 · 当前目录 ") + folder;
}
QString exitCodeLabel(int exitCode) { return QStringLiteral("退出码 ") + QString::number(exitCode); }
QString durationLabel(qint64 ms) { return QString::number(ms) + QStringLiteral("ms"); }

QString inspectorTitle() { return QStringLiteral("设备详情"); }
QString deviceInfoSection() { return QStringLiteral("设备信息"); }
QString onlineRow() { return QStringLiteral("在线状态"); }
QString onlineValue(bool online) { return online ? QStringLiteral("在线") : QStringLiteral("离线"); }
QString modelRow() { return QStringLiteral("设备型号"); }
QString chipRow() { return QStringLiteral("芯片"); }
QString systemVersionRow() { return QStringLiteral("系统版本"); }
QString clientVersionRow() { return QStringLiteral("客户端版本"); }
QString personalSection() { return QStringLiteral("个性化设置"); }
QString aliasRow() { return QStringLiteral("备注名称"); }
QString aliasPlaceholder() { return QStringLiteral("输入自定义名称"); }
QString runningStateSection() { return QStringLiteral("电脑运行状态"); }
QString probing() { return QStringLiteral("正在检查电脑状态..."); }
QString processorRow() { return QStringLiteral("处理器"); }
QString screenPermRow() { return QStringLiteral("画面与声音权限"); }
QString accessibilityPermRow() { return QStringLiteral("鼠标与键盘权限"); }
QString uptimeRow() { return QStringLiteral("已开机时长"); }
QString permissionValue(bool granted) { return granted ? QStringLiteral("已开启") : QStringLiteral("未开启"); }
QString refreshStatusButton() { return QStringLiteral("刷新状态"); }
QString nameRow() { return QStringLiteral("名称"); }
QString namePlaceholder() { return QStringLiteral("输入设备名称"); }
QString saveButton() { return QStringLiteral("保存"); }
QString renameButton() { return QStringLiteral("重命名"); }
QString cardModelRow() { return QStringLiteral("型号"); }
QString cardSystemRow() { return QStringLiteral("系统"); }
QString deleteButton() { return QStringLiteral("删除设备"); }
QString deleteConfirmTitle(const QString& shownName) {
  return QStringLiteral("删除设备「") + shownName + QStringLiteral("」？");
}
QString deleteConfirmMessage() {
  return QStringLiteral("删除后该设备将从当前账号移除并被强制下线，再次使用需要重新登录。");
}
QString notReported() { return QStringLiteral("未上报"); }
QString renameFailed(const QString& reason) { return QStringLiteral("重命名失败：") + reason; }
QString requestFailed() { return QStringLiteral("网络请求异常，请稍后重试"); }
QString uptimeMinutes(std::int64_t minutes) { return QString::number(minutes) + QStringLiteral(" 分钟"); }
QString uptimeHoursMinutes(std::int64_t hours, std::int64_t minutes) {
  return QString::number(hours) + QStringLiteral(" 小时 ") + QString::number(minutes) + QStringLiteral(" 分钟");
}

}  // namespace zv::app::tools_sheets::texts
