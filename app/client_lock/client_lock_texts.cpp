#include "app/client_lock/client_lock_texts.hpp"

namespace zv::app::client_lock::texts {

QString lockTitle() { return QStringLiteral("客户端已锁定"); }
QString lockCaption() { return QStringLiteral("请输入安全密码或使用系统密码验证身份以继续操作"); }
QString passwordPlaceholder() { return QStringLiteral("输入安全密码"); }
QString unlockButton() { return QStringLiteral("解锁"); }
QString systemUnlockButton() { return QStringLiteral("使用系统密码解锁"); }
QString wrongPassword() { return QStringLiteral("安全密码不正确，请重试"); }
QString systemCheckFailed() { return QStringLiteral("系统验证未通过，请输入安全密码"); }
QString retryIn(int seconds) { return QStringLiteral("请 %1 秒后再试").arg(seconds); }
QString passwordUnavailable() { return QStringLiteral("暂时无法读取安全密码，请使用系统密码解锁"); }
QString systemCheckTitle() { return QStringLiteral("解锁 ZVRemote 客户端"); }
QString systemCheckMessage(const QString& fromSystem) {
  if (fromSystem.trimmed().compare(QStringLiteral("Password:"), Qt::CaseInsensitive) == 0) {
    return QStringLiteral("密码：");
  }
  QString shown = fromSystem;
  for (QChar& c : shown) {
    const auto kind = c.category();
    if (c != u'\n' && (kind == QChar::Other_Control || kind == QChar::Other_Format)) c = QChar::ReplacementCharacter;
  }
  return shown;
}
QString okButton() { return QStringLiteral("确定"); }
QString cancelButton() { return QStringLiteral("取消"); }

QString changePasswordTitle() { return QStringLiteral("修改安全密码"); }
QString setPasswordTitle() { return QStringLiteral("设置安全密码"); }
QString passwordSheetCaption() {
  return QStringLiteral("用于保护 ZVRemote 客户端不被他人随意操作（解锁时同样支持系统密码）。");
}
QString currentPasswordPlaceholder() { return QStringLiteral("输入当前安全密码"); }
QString confirmCurrentButton() { return QStringLiteral("验证当前密码"); }
QString confirmWithSystemButton() { return QStringLiteral("使用系统密码验证"); }
QString newPasswordPlaceholder() { return QStringLiteral("输入至少 4 位安全密码"); }
QString confirmPasswordPlaceholder() { return QStringLiteral("再次输入确认密码"); }
QString saveButton() { return QStringLiteral("保存并开启保护"); }
QString passwordTooShort() { return QStringLiteral("安全密码至少需要 4 位字符"); }
QString passwordsDiffer() { return QStringLiteral("两次输入的密码不一致"); }
QString passwordNotSaved() { return QStringLiteral("安全密码未能保存，请重试"); }
QString unnamedSavedHost() { return QStringLiteral("我的电脑"); }

}  // namespace zv::app::client_lock::texts
