#pragma once
// The login item as a desktop entry in the user's autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), which the desktop starts at login. The entry starts program (an absolute path), quoted as
// desktop entries want; one that the user switched off (Hidden=true) reads as not registered.
#include "app/platform/login_item/login_item.hpp"

namespace zv::app::platform {

class XdgAutostartLoginItem final : public LoginItem {
 public:
  XdgAutostartLoginItem(QString program, QString autostartDirectory = {});

  Status status() override;
  std::expected<void, QString> registerItem() override;
  std::expected<void, QString> unregisterItem() override;

  QString entryPath() const;
  // The entry's text for program.
  static QString entryText(const QString& program);

 private:
  QString program_;
  QString directory_;
};

}  // namespace zv::app::platform
