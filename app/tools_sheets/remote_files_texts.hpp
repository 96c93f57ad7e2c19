#pragma once
// The user texts of the file-transfer sheet.
#include <QString>

namespace zv::app::tools_sheets::texts {

QString sheetTitle();
QString readingFolder();
QString parentButton();
QString transferring();
QString loadingList(const QString& deviceTitle);
QString emptyFolderTitle();
QString emptyFolderDescription();
QString doneButton();
QString uploadButton();
QString downloadButton();
QString newFolderHelp();
QString refreshHelp();
QString dismissErrorHelp();

QString downloading(const QString& name);
QString chooseSaveLocation();
QString saved(const QString& name);
QString saveFailed(const QString& reason);
QString tooManyDownloads(int running);
// The notices of a download whose sheet has closed.
QString downloadFailedTitle();
QString downloadFailed(const QString& deviceName, const QString& name, const QString& reason);
QString notKept(const QString& deviceName, const QString& name, const QString& reason);
QString folderNotMade(const QString& folder);
QString noFreeName(const QString& name);

QString uploadTooLarge();
QString uploading(const QString& name);
QString uploaded(const QString& savedName);
QString unreadableFile(const QString& name, const QString& reason);
QString notARegularFile(const QString& name);

QString newFolderTitle();
QString newFolderPlaceholder();
QString cancelButton();
QString createButton();
QString folderCreated(const QString& name);

}  // namespace zv::app::tools_sheets::texts
