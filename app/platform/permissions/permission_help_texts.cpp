#include "app/platform/permissions/permission_help_texts.hpp"

#include <QStringList>

namespace zv::app::platform::texts {

QString inputControlHelpTitle() { return QStringLiteral("ZVRemote：控制鼠标与键盘"); }

QStringList inputControlHelp() {
  return {
      QStringLiteral("ZVRemote 通过 X 显示服务器的 XTest 扩展把远程一端的鼠标与键盘操作送到本机。"),
      QStringLiteral("请在 X 会话（Xorg，或启用了 Xwayland 的 Wayland 会话）中运行 ZVRemote，并确认当前用户可以连接 "
                     "DISPLAY 指向的显示服务器。"),
      QStringLiteral("在 GNOME 或 wlroots（如 sway）的 Wayland 会话中，ZVRemote 改用合成器自己的远程输入接口，无需另行授权；"
                     "其他 Wayland 会话只能通过 Xwayland 控制 X 应用的窗口，若要控制整个桌面，请在登录界面选择 X 会话后重新登录。"),
      QStringLiteral("改好之后回到 ZVRemote，授权会自动生效；若仍未生效，点「修复授权」。"),
  };
}

QString screenCaptureHelpTitle() { return QStringLiteral("ZVRemote：传输桌面画面与声音"); }

QStringList screenCaptureHelp() {
  return {
      QStringLiteral("ZVRemote 从 X 显示服务器读取桌面画面，从声音服务器读取系统音频。"),
      QStringLiteral("请在 X 会话（Xorg）中运行 ZVRemote；在 GNOME 或 wlroots（如 sway）的 Wayland 会话中，ZVRemote "
                     "改用合成器自己的屏幕共享接口。其他 Wayland 会话只能通过 Xwayland 读取 X 应用的窗口，其余部分是黑的。"),
      QStringLiteral("改好之后回到 ZVRemote；若画面仍未开放，点「开启后重启应用」。"),
  };
}

}  // namespace zv::app::platform::texts
