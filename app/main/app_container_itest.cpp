// The whole application in this process over system doubles, against the development server on loopback: a new
// user signs in through the window's widgets as a person would, every control on the way carries an accessible
// name, the keyboard alone registers, signs in, opens the settings and turns a switch, a second start of the real
// program hands its address to this instance exactly once, without a tray the main menu carries the tray's items,
// and the silent update check after start finds a newer release on a release host of its own.
#include "app/main/app_container.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/account/account_http.hpp"
#include "app/platform/testing/child_process_test_support.hpp"
#include "app/platform/url_scheme/local_socket_url_relay.hpp"
#include "app/main/system_doubles.hpp"
#include "app/shell/shell_texts.hpp"
#include "app/support/json.hpp"
#include "app/support/tls_settings.hpp"
#include "app/support/testing.hpp"
#include "app/support/virtual_clock.hpp"
#include "app/settings/ui/settings_window.hpp"
#include "app/ui_kit/message_row.hpp"
#include "app/ui_kit/switch.hpp"
#include "app/workbench/ui/workbench_window.hpp"
#include "app/workbench/workbench_texts.hpp"
#include "tools/devserver/server/test_server.hpp"

namespace zv::app::shell {
namespace {

using support::testing::eventually;
using workbench::Screen;
using namespace std::chrono_literals;

// The visible controls a person can reach that have no name for assistive technology, by object name.
QStringList unnamedControls(const QWidget& root) {
  QStringList unnamed;
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    const bool control = qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
                         w->focusPolicy() != Qt::NoFocus;
    if (control && w->isVisible() && w->accessibleName().trimmed().isEmpty()) {
      unnamed << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
  }
  return unnamed;
}

class AppContainerItest : public ::testing::Test {
 protected:
  // updates: where updates come from; none: the build's own settings.
  explicit AppContainerItest(std::optional<update::UpdateEnvironment> updates = std::nullopt)
      : dir_(devserver::testing::scratch_dir("app_shell")) {
    server_.emplace(devserver::testing::loopback_server_setup(dir_, false).options);
    base_ = QStringLiteral("http://127.0.0.1:%1").arg(server_->port());
    const QString settingsPath = scratch_.filePath(QStringLiteral("zvremote.ini"));
    {
      QSettings settings(settingsPath, QSettings::IniFormat);
      settings.setValue(QStringLiteral("zv.serverURL"), base_);
    }
    AppContainerOptions options;
    options.settingsPath = settingsPath;
    options.programPath = QStringLiteral(ZVREMOTE_PROGRAM);
    options.system = systemDoubles();
    options.serveHost = false;
    options.updates = std::move(updates);
    container_ = std::make_unique<AppContainer>(std::move(options), [this] { ++quits_; });

    QDir(scratch_.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    relay_ = std::make_unique<platform::LocalSocketUrlRelay>(runtimeDir() + QStringLiteral("/zvremote"));
    EXPECT_TRUE(relay_->listen().has_value());
    container_->start({}, *relay_);
  }
  ~AppContainerItest() override {
    container_.reset();
    relay_.reset();
    support::testing::settle();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  QString runtimeDir() const { return scratch_.filePath(QStringLiteral("runtime")); }
  workbench::ui::WorkbenchWindow& window() { return container_->window(); }
  Screen screen() { return container_->workbench().screen().get(); }

  template <class T>
  T* find(const char* name) {
    T* child = window().findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
  }
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  void type(const char* name, const QString& text) {
    QLineEdit* edit = find<QLineEdit>(name);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  QString sendCodeText() { return find<QAbstractButton>("sendCodeButton")->text(); }

  // The code the server mailed to address, from its test endpoint.
  QString mailedCode(const QString& address) {
    const auto answer = support::testing::await(
        http_.send("GET", QUrl(base_ + "/test/registration-code?email=" + address), {}, {}, 10s));
    if (!answer || answer->status != 200) return {};
    const auto code = support::json::parse(answer->body);
    return support::json::toQString(code->as_object().at("code").as_string());
  }

  std::filesystem::path dir_;
  std::optional<devserver::testing::RunningServer> server_;
  QString base_;
  account::AccountHttpClient http_;
  QTemporaryDir scratch_;
  std::unique_ptr<platform::LocalSocketUrlRelay> relay_;
  std::unique_ptr<AppContainer> container_;
  int quits_ = 0;
};

TEST_F(AppContainerItest, ANewUserRegistersSignsOutAndSignsInAgainThroughTheWindow) {
  ASSERT_TRUE(window().isVisible());
  EXPECT_EQ(screen(), Screen::signIn);
  EXPECT_EQ(unnamedControls(window()), QStringList{});

  click("emailToggle");
  click("registerModeSegment");
  type("emailEdit", QStringLiteral("ann@example.com"));
  EXPECT_EQ(unnamedControls(window()), QStringList{}) << "the unfolded registration form";

  {
    // The cooldown counts on a clock of the test's from the moment the code is asked for.
    support::VirtualClock clock;
    click("sendCodeButton");
    ASSERT_TRUE(eventually([&] { return sendCodeText().endsWith(QStringLiteral("s 后重发")); }));
    const int start = sendCodeText().section(u's', 0, 0).toInt();
    EXPECT_GE(start, 30);
    EXPECT_FALSE(find<QAbstractButton>("sendCodeButton")->isEnabled());
    clock.advance(1s);
    EXPECT_EQ(sendCodeText(), workbench::texts::resendIn(start - 1));
    EXPECT_TRUE(clock.advanceUntil([&] { return sendCodeText() == workbench::texts::sendCode(); }, 10min));
    EXPECT_TRUE(find<QAbstractButton>("sendCodeButton")->isEnabled()) << "a code may be asked for again";
  }

  type("codeEdit", mailedCode(QStringLiteral("ann@example.com")));
  type("passwordEdit", QStringLiteral("password1"));
  click("submitButton");
  ASSERT_TRUE(eventually([&] { return screen() != Screen::signIn; })) << find<QWidget>("formMessage")->isVisible();
  EXPECT_FALSE(window().page(Screen::signIn)->isVisible());
  EXPECT_TRUE(window().page(screen())->isVisible());

  container_->workbench().logout();
  ASSERT_TRUE(eventually([&] { return screen() == Screen::signIn; }));
  click("loginModeSegment");
  type("emailEdit", QStringLiteral("ann@example.com"));
  type("passwordEdit", QStringLiteral("password2"));
  click("submitButton");
  auto* message = find<ui_kit::QXMessageRow>("formMessage");
  ASSERT_TRUE(eventually([&] { return message->isVisible(); }));
  EXPECT_EQ(message->text(), QStringLiteral("账号或密码不正确，请核对后重试"));
  EXPECT_EQ(screen(), Screen::signIn);

  type("passwordEdit", QStringLiteral("password1"));
  click("submitButton");
  EXPECT_TRUE(eventually([&] { return screen() != Screen::signIn; }));
  EXPECT_EQ(quits_, 0);
}

// Tab until the control named `name` has the focus; false when it is not reached.
bool tabTo(QWidget& window, const QString& name) {
  for (int i = 0; i < 80; ++i) {
    QWidget* at = QApplication::focusWidget();
    if (at && at->objectName() == name) return true;
    QTest::keyClick(at ? at : &window, Qt::Key_Tab);
  }
  return false;
}

TEST_F(AppContainerItest, TheKeyboardAloneRegistersSignsInAndTogglesASetting) {
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  };

  ASSERT_TRUE(tabTo(window(), "emailToggle"));
  press(Qt::Key_Space);
  // The modes are a radio group: one Tab stop, on the selected mode; the arrow keys choose.
  ASSERT_TRUE(tabTo(window(), "loginModeSegment"));
  press(Qt::Key_Right);
  EXPECT_EQ(focused(), "registerModeSegment");
  EXPECT_TRUE(eventually([&] { return find<QAbstractButton>("registerModeSegment")->isChecked(); }));
  ASSERT_TRUE(tabTo(window(), "emailEdit"));
  QTest::keyClicks(QApplication::focusWidget(), "bob@example.com");
  ASSERT_TRUE(tabTo(window(), "sendCodeButton"));
  press(Qt::Key_Space);
  EXPECT_EQ(focused(), "codeEdit") << "the code is typed next";
  QString code;
  ASSERT_TRUE(eventually([&] { return !(code = mailedCode(QStringLiteral("bob@example.com"))).isEmpty(); }));
  QTest::keyClicks(QApplication::focusWidget(), code);
  ASSERT_TRUE(tabTo(window(), "passwordEdit"));
  QTest::keyClicks(QApplication::focusWidget(), "password1");
  press(Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return screen() != Screen::signIn; })) << find<QWidget>("formMessage")->isVisible();

  container_->workbench().logout();
  ASSERT_TRUE(eventually([&] { return screen() == Screen::signIn; }));
  if (!tabTo(window(), "loginModeSegment")) {
    ASSERT_TRUE(tabTo(window(), "registerModeSegment"));
    press(Qt::Key_Left);
  }
  ASSERT_EQ(focused(), "loginModeSegment");
  ASSERT_TRUE(eventually([&] { return find<QAbstractButton>("loginModeSegment")->isChecked(); }));
  ASSERT_TRUE(tabTo(window(), "passwordEdit"));
  QTest::keyClicks(QApplication::focusWidget(), "password1");
  ASSERT_TRUE(tabTo(window(), "emailEdit"));
  press(Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return screen() != Screen::signIn; })) << "Return in the address field signs in too";

  press(Qt::Key_Comma, Qt::ControlModifier);
  auto& settings = container_->settingsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
  ASSERT_TRUE(tabTo(settings, "launchAtLoginSwitch"));
  auto* launch = settings.findChild<ui_kit::QXSwitch*>(QStringLiteral("launchAtLoginSwitch"));
  const bool before = launch->isOn();
  press(Qt::Key_Space);
  EXPECT_TRUE(eventually([&] { return launch->isOn() != before; })) << "Space turns the switch";
  EXPECT_EQ(quits_, 0);
}

TEST_F(AppContainerItest, WithoutATrayTheMainMenuCarriesTheTraysItemsAndItsStop) {
  ASSERT_FALSE(container_->tray().shown()) << "the offscreen desktop has no tray";
  auto* menu = window().findChild<QMenu*>(QStringLiteral("mainMenu"));
  ASSERT_TRUE(menu);
  const auto opened = [&] {
    emit menu->aboutToShow();
    QStringList items;
    for (const QAction* a : menu->actions()) {
      if (!a->isSeparator()) items << a->text();
    }
    return items;
  };
  const QStringList idle = opened();
  for (const QString& item : {texts::menuStatusOffline(), texts::menuAllowHostControl(), texts::menuQuit()}) {
    EXPECT_EQ(idle.count(item), 1) << item.toStdString() << "\n" << idle.join('|').toStdString();
  }
  EXPECT_FALSE(idle.contains(texts::menuOpenMainWindow())) << "the window is where the menu is";
  EXPECT_FALSE(idle.contains(texts::menuStopControl())) << "nobody controls this host";

  container_->core().hostSession.activeHostCaller.set(QStringLiteral("书房的电脑"));
  const QStringList controlled = opened();
  EXPECT_TRUE(controlled.contains(texts::menuControlledBy(QStringLiteral("书房的电脑"))));
  EXPECT_EQ(controlled.count(texts::menuStopControl()), 1);
  EXPECT_EQ(opened(), controlled) << "opened again, every item once";

  for (QAction* a : menu->actions()) {
    if (a->text() == texts::menuQuit()) a->trigger();
  }
  EXPECT_TRUE(eventually([&] { return quits_ == 1; }));
}

TEST_F(AppContainerItest, ASecondStartHandsItsAddressToTheRunningInstanceOnce) {
  QList<QUrl> received;
  container_->delegate().installExternalURLHandler([&](const QUrl& url) { received << url; });
  const std::string address = "zvremote://auth/apple?state=s1&code=c1";
  platform::testing::ChildProcess second(
      {ZVREMOTE_PROGRAM, address},
      {"XDG_RUNTIME_DIR=" + runtimeDir().toStdString(), "QT_QPA_PLATFORM=offscreen",
       "XDG_CONFIG_HOME=" + scratch_.filePath(QStringLiteral("second")).toStdString()});
  ASSERT_TRUE(second.started());
  std::optional<int> exit;
  // This thread answers the hand-over, so it keeps its event loop running while the second start waits.
  ASSERT_TRUE(eventually([&] { return (exit = second.waitForExit(0)).has_value(); }, 60s));
  EXPECT_EQ(*exit, 0);
  support::testing::settle();
  EXPECT_EQ(received, QList<QUrl>{QUrl(QString::fromStdString(address))});
  EXPECT_TRUE(window().isVisible());
}

}  // namespace
}  // namespace zv::app::shell

namespace zv::app::shell {
namespace {

// A release host of its own, over TLS with a test CA, whose manifest offers a release newer than this build.
struct ReleaseHost {
  ReleaseHost()
      : dir(devserver::testing::scratch_dir("app_shell_updates")),
        setup(devserver::testing::loopback_server_setup(dir, true)) {
    std::filesystem::create_directories(dir / "release");
    QFile manifest(QString::fromStdString((dir / "release/release.json").string()));
    EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"product":"ZVRemote","linux":{"version":"999.0.0","build":"1",)"
                   R"("download_url":"/downloads/ZVRemote-linux-999.0.0.tar.gz","size_bytes":1000,)"
                   R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000"}})");
    manifest.close();
    setup.options.release_dir = (dir / "release").string();
    server.emplace(setup.options);
  }
  ~ReleaseHost() {
    server.reset();
    std::filesystem::remove_all(dir);
  }
  update::UpdateEnvironment environment() const {
    update::UpdateEnvironment env;
    env.updateBase = QUrl(QString::fromStdString(setup.base_url(server->port())));
    env.extraCAs = support::loadCertificates(QString::fromStdString(setup.pki->ca.string()));
    env.running = bridge::BundleVersion::current();
    env.cacheFolder = QString::fromStdString((dir / "cache").string());
    env.downloadsFolder = QString::fromStdString((dir / "downloads").string());
    env.processId = QCoreApplication::applicationPid();
    return env;
  }

  std::filesystem::path dir;
  devserver::testing::LoopbackServerSetup setup;
  std::optional<devserver::testing::RunningServer> server;
};

// The release host is made first and goes last.
class AppContainerUpdateItest : protected ReleaseHost, public AppContainerItest {
 protected:
  AppContainerUpdateItest() : AppContainerItest(environment()) {}
};

TEST_F(AppContainerUpdateItest, TheSilentCheckAfterStartFindsTheNewerReleaseAndItsQuitIsExplicit) {
  update::ZVAppUpdateManager& updates = container_->updates();
  EXPECT_TRUE(updates.hasPerformedInitialSilentCheck());
  EXPECT_FALSE(updates.hasUpdateAvailable()) << "not before 2 s";
  ASSERT_TRUE(eventually([&] { return updates.hasUpdateAvailable(); }, 10s));
  EXPECT_EQ(updates.latestAvailable().get()->version, QStringLiteral("999.0.0"));
  EXPECT_TRUE(std::holds_alternative<update::states::Available>(updates.state().get()));

  // The update's quit is the explicit one: no hiding to the tray.
  updates.onRequestQuitForUpdate();
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(container_->delegate().isTerminatingExplicitly());
}

}  // namespace
}  // namespace zv::app::shell
