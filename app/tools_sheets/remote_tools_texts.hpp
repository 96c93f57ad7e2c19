#pragma once
// The user texts of the terminal and device-inspector sheets; "完成" and "取消" are the file sheet's.
#include <cstdint>

#include <QString>

#include "app/tools_sheets/remote_files_texts.hpp"

namespace zv::app::tools_sheets::texts {

// The terminal.
QString terminalTitle();
// The quick commands' names.
QString quickListFiles();
QString quickDesktop();
QString quickDiskSpace();
QString quickTopProcesses();
QString quickNetworkAddresses();
QString quickBattery();
QString clearButton();
QString runButton();
QString commandPlaceholder();
// "已连接「<title>」终端 · 当前目录 <folder>".
QString terminalStatus(const QString& deviceTitle, const QString& folder);
// "退出码 <code>".
QString exitCodeLabel(int exitCode);
QString durationLabel(qint64 ms);

// The inspector.
QString inspectorTitle();
QString deviceInfoSection();
QString onlineRow();
QString onlineValue(bool online);
QString modelRow();
QString chipRow();
QString systemVersionRow();
QString clientVersionRow();
QString personalSection();
QString aliasRow();
QString aliasPlaceholder();
QString runningStateSection();
QString probing();
QString processorRow();
QString screenPermRow();
QString accessibilityPermRow();
QString uptimeRow();
QString permissionValue(bool granted);
QString refreshStatusButton();
QString nameRow();
QString namePlaceholder();
QString saveButton();
QString renameButton();
QString cardModelRow();
QString cardSystemRow();
QString deleteButton();
QString deleteConfirmTitle(const QString& shownName);
QString deleteConfirmMessage();
QString notReported();
// A rename the account server did not take.
QString renameFailed(const QString& reason);
// A failure that came without words.
QString requestFailed();
QString uptimeMinutes(std::int64_t minutes);
QString uptimeHoursMinutes(std::int64_t hours, std::int64_t minutes);

}  // namespace zv::app::tools_sheets::texts
