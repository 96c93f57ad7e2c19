#include "app/shell/app_delegate.hpp"

namespace zv::app::shell {

AppDelegate::AppDelegate(HostPreferences& preferences, std::function<void()> quit, QObject* parent)
    : QObject(parent), preferences_(preferences), quit_(std::move(quit)) {}

bool AppDelegate::showMainWindow() {
  if (!mainWindow_) return false;
  mainWindow_->front();
  return true;
}

void AppDelegate::deliverOpenURLs(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return;
  showMainWindow();
  for (const QUrl& url : urls) {
    if (handler_) {
      handler_(url);
    } else {
      buffered_.append(url);
    }
  }
}

void AppDelegate::installExternalURLHandler(std::function<void(const QUrl&)> handler) {
  handler_ = std::move(handler);
  // Taken out first: a handler may deliver further addresses, which go straight to it.
  const QList<QUrl> waiting = std::exchange(buffered_, {});
  for (const QUrl& url : waiting) handler_(url);
}

bool AppDelegate::closeWindowQuitsApp() const {
  return preferences_.closeWindowAction().get() == CloseWindowAction::quitApp;
}

bool AppDelegate::windowShouldClose() {
  if (terminatingExplicitly_) return true;
  // Without a tray nothing could bring a hidden window back (nor, on a desktop without a task bar, a minimised
  // one): closing quits then, as with quitApp.
  if (!closeWindowQuitsApp() && hiding_.trayShown && hiding_.trayShown()) {
    if (hiding_.lockClientIfNeeded) hiding_.lockClientIfNeeded();
    if (mainWindow_) mainWindow_->hide();
    return false;
  }
  quit_();
  return true;
}

void AppDelegate::quitExplicitly() {
  terminatingExplicitly_ = true;
  quit_();
}

}  // namespace zv::app::shell
