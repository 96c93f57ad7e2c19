#pragma once
// The application's own decisions about its one main window and the addresses the desktop opens: addresses are
// held, in order, until the main window's content takes them (each is handed on exactly once); closing the main
// window hides it to the tray (locking the client when its lock is on) or quits, as the preferences say, and
// where no tray is shown it quits, since nothing could bring the window back; a quit the user or the updater
// asked for closes without that rule. Main thread.
#include <functional>

#include <QList>
#include <QObject>
#include <QUrl>

#include "app/shell/host_preferences.hpp"

namespace zv::app::shell {

// The main window as the delegate reaches it.
class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;
  // Shows, raises and activates the window, also from hidden or minimised.
  virtual void front() = 0;
  virtual void hide() = 0;
};

// What closing the window to the tray needs besides the window: whether a tray shows at all (the desktop may
// have none), and the client lock's hook that locks the client when its lock is on.
struct TrayHiding {
  std::function<bool()> trayShown{};
  std::function<void()> lockClientIfNeeded{};
};

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // quit: ends the application's event loop.
  AppDelegate(HostPreferences& preferences, std::function<void()> quit, QObject* parent = nullptr);

  void setMainWindow(MainWindowHost* window) { mainWindow_ = window; }
  void setTrayHiding(TrayHiding hiding) { hiding_ = std::move(hiding); }
  // Fronts the main window; false when there is none.
  bool showMainWindow();
  // The desktop opened these addresses: the window comes to the front, then each goes to the handler or, while
  // none is installed, waits in the buffer.
  void deliverOpenURLs(const QList<QUrl>& urls);
  // The main window's content takes addresses from now on; those already waiting go to it first, oldest first.
  void installExternalURLHandler(std::function<void(const QUrl&)> handler);
  const QList<QUrl>& bufferedOpenURLs() const { return buffered_; }

  bool closeWindowQuitsApp() const;
  // Asked when the user closes the main window: true lets it close (and the application quits), false keeps it
  // (it was hidden).
  bool windowShouldClose();
  // A quit the user or the updater asked for.
  void quitExplicitly();
  bool isTerminatingExplicitly() const { return terminatingExplicitly_; }

 private:
  HostPreferences& preferences_;
  std::function<void()> quit_;
  MainWindowHost* mainWindow_ = nullptr;
  TrayHiding hiding_;
  std::function<void(const QUrl&)> handler_;
  QList<QUrl> buffered_;
  bool terminatingExplicitly_ = false;
};

}  // namespace zv::app::shell
