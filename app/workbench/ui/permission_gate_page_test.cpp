// The gate's page over its model on the recording core: the buttons reach the model, its view shows (badge or
// button, hints, heading, status), and every control is named for assistive technology.
#include "app/workbench/ui/permission_gate_page.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/platform/permissions/fake_permission_help.hpp"
#include "app/platform/permissions/fake_permission_probe.hpp"
#include "app/platform/relaunch/fake_relauncher.hpp"
#include "app/support/testing.hpp"
#include "app/workbench/workbench_model.hpp"

namespace zv::app::workbench::ui {
namespace {

class PermissionGatePageTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    probe_.screen = false;
    probe_.input = false;
    actions_ = std::make_unique<account::AccountActions>(svc(), account::AccountHttpClient{});
    WorkbenchEnvironment env;
    env.accountActions = actions_.get();
    env.permissions = &probe_;
    env.defaultStreamPreset = &preset_;
    env.isClientLocked = &locked_;
    env.describeDevice = [] { return bridge::SavedPresenceSpec{}; };
    env.startPresence = [](bridge::ZVCoreService&, const bridge::SavedPresenceSpec&) {};
    env.permissionGate = {&requests_, &probe_, &relauncher_, [] {}, route_};
    model_ = std::make_unique<WorkbenchModel>(svc(), env);
    svc().setJwtToken(QStringLiteral("token-1"));
    page_ = std::make_unique<PermissionGatePage>(model_->permissionGate());
    page_->resize(1000, 700);
    page_->show();
  }
  void TearDown() override {
    page_.reset();
    model_.reset();
    actions_.reset();
    destroyService();
  }
  template <class T>
  T* find(const char* name) {
    T* child = page_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(child) << name;
    return child;
  }
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  // With ZV_SCREENSHOT_DIR set, the page as it is now, to look at.
  void picture(const char* name) {
    const QString dir = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    support::testing::settle();  // the layouts follow a change of what shows on the next turn of the loop
    page_->grab().save(QDir(dir).filePath(QLatin1String(name) + QStringLiteral(".png")));
  }

  // What a Wayland desktop's route would say; none on X.
  QString route_;
  platform::FakePermissionProbe probe_;
  platform::FakePermissionHelp help_;
  platform::PermissionRequests requests_{probe_, help_};
  platform::FakeRelauncher relauncher_;
  support::Property<std::uint8_t> preset_{1};
  support::Property<bool> locked_{false};
  std::unique_ptr<account::AccountActions> actions_;
  std::unique_ptr<WorkbenchModel> model_;
  std::unique_ptr<PermissionGatePage> page_;
};

TEST_F(PermissionGatePageTest, TheButtonsReachTheModelAndItsViewShows) {
  EXPECT_EQ(find<QLabel>("gateHeading")->text(), "开启系统权限");
  EXPECT_FALSE(find<QWidget>("gateRouteNote")->isVisible()) << "nothing to say of the X server's route";
  EXPECT_FALSE(find<QWidget>("accessibilityHint")->isVisible());
  EXPECT_TRUE(find<QWidget>("gateSpinner")->isVisible()) << "the waiting line turns";
  EXPECT_EQ(find<QWidget>("gateSpinner")->accessibleName(), "等待系统授权，完成后自动进入");
  picture("gate-1-nothing-granted");
  click("accessibilityRequestButton");
  EXPECT_EQ(help_.opened, std::vector<std::string>{"input"});
  EXPECT_TRUE(find<QWidget>("accessibilityHint")->isVisible());
  EXPECT_EQ(find<QAbstractButton>("accessibilityRequestButton")->text(), "再次打开");
  click("screenRequestButton");
  click("missingFromListButton");
  EXPECT_TRUE(find<QWidget>("dragToAddTip")->isVisible());
  click("relaunchButton");
  EXPECT_EQ(relauncher_.relaunches, 1);
  picture("gate-2-requested");
  probe_.input = true;
  model_->refreshPermissionState();
  picture("gate-3-input-granted");

  probe_.input = true;
  probe_.screen = true;
  model_->refreshPermissionState();
  EXPECT_EQ(find<QLabel>("gateHeading")->text(), "权限已就绪");
  EXPECT_EQ(find<QLabel>("gateStatus")->text(), "全部完成，正在进入…");
  EXPECT_TRUE(find<QWidget>("accessibilityGrantedBadge")->isVisible());
  EXPECT_FALSE(find<QWidget>("accessibilityRequestButton")->isVisible());
  EXPECT_FALSE(find<QWidget>("screenHint")->isVisible());
  EXPECT_FALSE(find<QWidget>("gateSpinner")->isVisible());
  EXPECT_EQ(find<QLabel>("gateStatus")->font().weight(), QFont::Medium) << "the ready line in medium weight";
  picture("gate-4-all-granted");
}

TEST_F(PermissionGatePageTest, AHoveredButtonGrowsAndItsShadowDeepens) {
  auto* button = find<QAbstractButton>("accessibilityRequestButton");
  const QImage quiet = button->grab().toImage();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(button, &enter);
  button->setAttribute(Qt::WA_UnderMouse, true);
  const QImage hovered = button->grab().toImage();
  EXPECT_NE(quiet, hovered);
}

TEST_F(PermissionGatePageTest, EveryControlHasANameAndAnAccessibleNameAndSignOutSignsOut) {
  click("accessibilityRequestButton");
  click("screenRequestButton");
  for (QWidget* w : page_->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
    EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
  click("gateSignOutButton");
  EXPECT_EQ(model_->screen().get(), Screen::signIn);
}

class PermissionGatePageOnWaylandTest : public PermissionGatePageTest {
 protected:
  PermissionGatePageOnWaylandTest() {
    route_ = QStringLiteral("本机是 Wayland 会话：画面经桌面门户的屏幕共享，同意一次后授权会被记住；鼠标与键盘每次被控时都会询问。");
  }
};

TEST_F(PermissionGatePageOnWaylandTest, TheRouteInUseIsSaid) {
  EXPECT_TRUE(find<QWidget>("gateRouteNote")->isVisible());
  EXPECT_EQ(find<QLabel>("gateRouteNote")->text(), route_);
  picture("gate-wayland-route");
}

}  // namespace
}  // namespace zv::app::workbench::ui
