// The device page's widgets over its model on the recording core: the groups and cards that show for 0 and 3
// devices, one device's change reaching only its own card, a long list's cards made as they come into view with Tab
// walking through all of them, the buttons reaching the model, the power menu and its confirmation, the header's
// items and their reading order, and names drawn as plain text.
#include "app/workbench/ui/device_page.hpp"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/fake_core/service_fixture.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/workbench/ui/device_card_view.hpp"
#include "app/workbench/ui/device_list_view.hpp"
#include "app/workbench/ui/device_section_view.hpp"
#include "app/workbench/ui/header_bar.hpp"

namespace zv::app::workbench::ui {
namespace {

using bridge::testing::kHost;
using bridge::testing::kOther;

class DevicePageTest : public bridge::testing::ServiceFixture {
 protected:
  void SetUp() override {
    makeService();
    svc().setJwtToken(QStringLiteral("token"));
    svc().signaling.isSignalingConnected.set(true);
    DevicePageEnvironment env;
    env.describeDevice = [] { return bridge::SavedPresenceSpec{QStringLiteral("atelier"), 4, 2, "Debian 12", 1512, 982}; };
    env.executePowerAction =
        [this](QString id,
               bridge::ZVQuickToolKind kind) -> QCoro::Task<bridge::PeerRpcResult<peer_rpc::RemotePowerResponse>> {
      sent.push_back({id, kind});
      co_return peer_rpc::RemotePowerResponse{QStringLiteral("已锁屏")};
    };
    env.openToolSheet = [this](ToolSheet sheet, const bridge::RemoteDeviceModel& device) {
      opened.emplace_back(sheet, device.device_id);
      return true;
    };
    model_ = std::make_unique<DevicePageModel>(svc(), preset_, env);
    page_ = std::make_unique<DevicePage>(*model_);
    page_->resize(1200, 800);
    page_->show();
  }
  void TearDown() override {
    page_.reset();
    model_.reset();
    destroyService();
  }
  DeviceSectionView& computers() { return *page_->list()->computers(); }
  DeviceSectionView& mobiles() { return *page_->list()->mobiles(); }
  static bridge::RemoteDeviceModel dev(const QString& id, const QString& name, const QString& platform, bool online = true) {
    auto d = device(id, online);
    d.device_name = name;
    d.platform = platform;
    return d;
  }
  // n online hosts, every third without a caption line (no hardware model, no system), every fifth offline.
  static std::vector<bridge::RemoteDeviceModel> manyHosts(int n) {
    std::vector<bridge::RemoteDeviceModel> out;
    for (int i = 0; i < n; ++i) {
      auto d = device(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar('0')), i % 5 != 4);
      d.device_name = QStringLiteral("Host %1").arg(i);
      d.platform = QStringLiteral("linux");
      if (i % 3 == 0) {
        d.os_version.clear();
        d.hardware_model.reset();
      } else {
        d.hardware_model = QStringLiteral("Model %1").arg(i);
      }
      out.push_back(d);
    }
    return out;
  }
  std::vector<std::pair<ToolSheet, QString>> opened;  // the sheets the page asked for, by device
  QAbstractButton* button(QWidget* in, const char* name) {
    auto* b = in->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_TRUE(b) << name;
    return b;
  }

  support::Property<std::uint8_t> preset_{1};
  std::unique_ptr<DevicePageModel> model_;
  std::unique_ptr<DevicePage> page_;
  std::vector<std::pair<QString, bridge::ZVQuickToolKind>> sent;
};

TEST_F(DevicePageTest, NoDevicesShowsTheOwnCardAloneWithoutTools) {
  EXPECT_EQ(computers().cardCount(), 1);
  EXPECT_TRUE(mobiles().isHidden()) << "no mobiles group";
  DeviceCardView* own = computers().card(svc().localDeviceUUID());
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->toolRow()->isHidden());
  EXPECT_FALSE(button(own, "detailsButton")->isHidden()) << "details on every card";
  EXPECT_EQ(page_->findChild<QLabel*>("sectionCount")->text(), QStringLiteral("1"));
}

TEST_F(DevicePageTest, OneDevicesChangeReachesOnlyItsOwnCard) {
  svc().directory.devices.set({dev(kHost, "Desk", "windows"), dev(kOther, "Pad", "ios")});
  EXPECT_EQ(computers().cardCount(), 2);
  EXPECT_FALSE(mobiles().isHidden());
  DeviceCardView* own = computers().card(svc().localDeviceUUID());
  DeviceCardView* desk = computers().card(kHost);
  ASSERT_TRUE(desk);
  EXPECT_FALSE(desk->toolRow()->isHidden());
  const DeviceCard ownBefore = own->card();

  svc().directory.devices.set({dev(kHost, "Desk", "windows", false), dev(kOther, "Pad", "ios")});
  EXPECT_EQ(computers().card(kHost), desk) << "the same card, updated in place";
  EXPECT_TRUE(desk->toolRow()->isHidden()) << "offline: no tools";
  EXPECT_EQ(own->card(), ownBefore);
  EXPECT_EQ(computers().card(svc().localDeviceUUID()), own);

  computers().findChild<QAbstractButton*>("sectionHeader")->click();
  EXPECT_FALSE(desk->isVisibleTo(page_.get())) << "folded";
  EXPECT_EQ(computers().findChild<QLabel*>("sectionCount")->text(), QStringLiteral("2")) << "the count stays";
}

// The cards in the order Tab reaches their controls, each card once, and each focus stop named.
std::vector<QWidget*> cardsInTabOrder(QWidget* page) {
  std::vector<QWidget*> cards;
  for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(page) || !w->isEnabled()) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    QWidget* card = w;
    while (card && !qobject_cast<DeviceCardView*>(card)) card = card->parentWidget();
    if (card && (cards.empty() || cards.back() != card)) cards.push_back(card);
  }
  return cards;
}

TEST_F(DevicePageTest, TabAndTheAccessibleTreeTakeTheCardsInTheOrderTheyAreDrawn) {
  svc().directory.devices.set({dev(kHost, "Desk", "linux")});
  svc().directory.devices.set({dev(kHost, "Desk", "linux"), dev(QStringLiteral("00000000-0000-4000-8000-00000000000a"), "Atelier", "mac"),
                               dev(kOther, "Bench", "windows")});
  ASSERT_GE(computers().cardCount(), 3);
  settle();
  std::vector<QWidget*> drawn;
  for (QWidget* card : page_->findChildren<DeviceCardView*>()) drawn.push_back(card);
  const auto top = [this](QWidget* w) { return w->mapTo(page_.get(), QPoint()).y(); };
  std::sort(drawn.begin(), drawn.end(), [&](QWidget* a, QWidget* b) { return top(a) < top(b); });
  EXPECT_EQ(cardsInTabOrder(page_.get()), drawn) << "both groups, top to bottom";
  drawn.clear();
  for (QWidget* card : computers().findChildren<DeviceCardView*>()) drawn.push_back(card);
  std::sort(drawn.begin(), drawn.end(), [&](QWidget* a, QWidget* b) { return top(a) < top(b); });

  std::vector<QWidget*> read;
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(drawn.front()->parentWidget());
  for (int i = 0; i < box->childCount(); ++i) read.push_back(static_cast<QWidget*>(box->child(i)->object()));
  EXPECT_EQ(read, drawn) << "a screen reader reads them top to bottom too";
}

// The card that holds w, or null.
DeviceCardView* cardOf(QWidget* w) {
  while (w && !qobject_cast<DeviceCardView*>(w)) w = w->parentWidget();
  return static_cast<DeviceCardView*>(w);
}

TEST_F(DevicePageTest, ALongListMakesTheCardsInViewAndTheOthersAsTheyScrollIn) {
  const auto hosts = manyHosts(60);
  svc().directory.devices.set(hosts);
  settle();
  const auto made = [this] { return page_->findChildren<DeviceCardView*>().size(); };
  const qsizetype shown = made();
  EXPECT_LT(shown, 20) << "a screenful and the group's ends";
  EXPECT_TRUE(computers().card(hosts.front().device_id));
  EXPECT_TRUE(computers().card(hosts.back().device_id)) << "the last card, for Shift+Tab from below";
  EXPECT_FALSE(computers().card(hosts[30].device_id));
  EXPECT_EQ(computers().cardCount(), 61);

  auto changed = hosts;
  changed[30].online = false;
  svc().directory.devices.set(changed);
  EXPECT_EQ(made(), shown) << "a change out of view makes no card";

  QScrollBar* bar = page_->list()->verticalScrollBar();
  DeviceCardView* far = nullptr;
  for (int value = 0; value <= bar->maximum() && !far; value += bar->pageStep() / 2) {
    bar->setValue(value);
    far = computers().card(hosts[30].device_id);
  }
  ASSERT_TRUE(far) << "made once it scrolls into view";
  EXPECT_TRUE(far->toolRow()->isHidden()) << "with the change it missed";

  bar->setValue(bar->maximum());
  settle();
  // Every made card as tall as its content asks, 10 below the one before it.
  std::vector<DeviceCardView*> cards;
  for (const auto& device : changed) {
    if (auto* card = computers().card(device.device_id)) cards.push_back(card);
  }
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i]->height(), cards[i]->sizeHint().height()) << cards[i]->card().title.toStdString();
    if (i > 0) {
      EXPECT_GE(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + 10);
    }
  }
}

TEST_F(DevicePageTest, TabWalksALongListCardByCardBothWays) {
  svc().directory.devices.set(manyHosts(40));
  std::vector<std::string> rows;
  for (const DeviceCard& card : model_->computers().get()) rows.push_back(card.deviceId.toStdString());
  // A page just built, scrolled to the top, its window active.
  const auto freshPage = [this] {
    page_ = std::make_unique<DevicePage>(*model_);
    page_->resize(1200, 800);
    page_->show();
    settle();
    QApplication::setActiveWindow(page_.get());
  };
  // The cards that the focus passes through, one entry per card, until it leaves them.
  const auto walk = [](Qt::Key key) {
    std::vector<std::string> cards;
    for (int i = 0; i < 1000; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key);
      DeviceCardView* card = cardOf(QApplication::focusWidget());
      if (!card) break;
      const std::string id = card->card().deviceId.toStdString();
      if (cards.empty() || cards.back() != id) cards.push_back(id);
    }
    return cards;
  };

  // Forward from the group's header: each card in row order, the list scrolling to each.
  freshPage();
  computers().findChild<QWidget*>("sectionHeader")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(walk(Qt::Key_Tab), rows);
  std::vector<std::string> read;
  QAccessibleInterface* column = QAccessible::queryAccessibleInterface(computers().card(QString::fromStdString(rows.front()))->parentWidget());
  for (int i = 0; i < column->childCount(); ++i) {
    read.push_back(static_cast<DeviceCardView*>(column->child(i)->object())->card().deviceId.toStdString());
  }
  EXPECT_EQ(read, rows) << "a screen reader reads the cards in row order as well";

  // Clicked into the card cut by the viewport's bottom edge, Tab goes on to the card below it.
  freshPage();
  QWidget* viewport = page_->list()->viewport();
  int cut = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    DeviceCardView* card = computers().card(QString::fromStdString(rows[row]));
    if (card && card->mapTo(viewport, QPoint()).y() < viewport->height()) cut = static_cast<int>(row);
  }
  ASSERT_LT(cut + 1, static_cast<int>(rows.size()));
  computers().card(QString::fromStdString(rows[cut]))->findChild<QWidget*>("detailsButton")->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(cardOf(QApplication::focusWidget()));
  EXPECT_EQ(cardOf(QApplication::focusWidget())->card().deviceId.toStdString(), rows[cut + 1]);

  // Back from what follows the group: the last card, then each one above it.
  freshPage();
  QWidget* after = computers().card(QString::fromStdString(rows.back()))->findChild<QWidget*>("detailsButton");
  do {
    after = after->nextInFocusChain();
  } while (cardOf(after) || !(after->focusPolicy() & Qt::TabFocus) || !after->isVisibleTo(page_.get()));
  after->setFocus(Qt::TabFocusReason);
  auto backward = walk(Qt::Key_Backtab);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, rows);
}

TEST_F(DevicePageTest, ConnectAndViewOnlyDialTheCardsDevice) {
  svc().directory.devices.set({dev(kHost, "Desk", "linux")});
  QTest::mouseClick(button(computers().card(kHost), "viewOnlyButton"), Qt::LeftButton);
  EXPECT_TRUE(svc().clientSession.isConnectingRemote.get());
  EXPECT_EQ(svc().clientSession.activeClientHostId.get(), kHost);
  EXPECT_TRUE(svc().preferences.isClientViewOnly().get());
}

TEST_F(DevicePageTest, TheKeyboardReachesACardsTerminalAndReturnOpensIt) {
  svc().directory.devices.set({dev(kHost, "Desk", "linux")});
  page_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
  QWidget* terminal = button(computers().card(kHost), "terminalButton");
  for (int i = 0; i < 60 && QApplication::focusWidget() != terminal; ++i) {
    QWidget* at = QApplication::focusWidget();
    if (at) {
      EXPECT_FALSE(at->accessibleName().isEmpty()) << at->objectName().toStdString() << " is a named stop";
    }
    QTest::keyClick(at ? at : page_.get(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), terminal) << "Tab reaches the card's terminal";
  QTest::keyClick(terminal, Qt::Key_Return);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, ToolSheet::terminal);
  EXPECT_EQ(opened[0].second, kHost);
}

TEST_F(DevicePageTest, ThePowerMenuListsFourKindsAndItsConfirmationSendsOnlyWhenConfirmed) {
  svc().directory.devices.set({dev(kHost, "Desk", "linux")});
  QTest::mouseClick(button(computers().card(kHost), "powerButton"), Qt::LeftButton);
  auto* menu = computers().card(kHost)->findChild<QMenu*>("powerMenu");
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction* a : menu->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"锁屏", "睡眠", "重启", "关机"}));
  menu->actions().at(3)->trigger();
  QMessageBox* box = page_->powerConfirmation();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), QStringLiteral("关机 · Desk"));
  button(box, "cancelPowerButton")->click();
  EXPECT_FALSE(model_->pendingPowerAction().get());
  EXPECT_TRUE(sent.empty());

  model_->requestPowerAction(bridge::ZVQuickToolKind::lockScreen, kHost);
  button(page_->powerConfirmation(), "confirmPowerButton")->click();
  ASSERT_EQ(sent.size(), 1u);
  settle();
  EXPECT_EQ(page_->findChild<QLabel*>("toast")->text(), QStringLiteral("已锁屏"));
}

TEST_F(DevicePageTest, HeaderShowsRoundTripBadgeAndMenuItems) {
  auto* rtt = page_->findChild<QLabel*>("roundTripText");
  EXPECT_FALSE(rtt->isVisible());
  svc().signaling.signalingRttMs.set(42);
  EXPECT_EQ(rtt->text(), QStringLiteral("42 ms"));
  EXPECT_TRUE(rtt->isVisible());
  auto* badge = page_->findChild<QLabel*>("unreadBadge");
  EXPECT_FALSE(badge->isVisible());
  svc().inbox.pushNotification(QStringLiteral("t"), QStringLiteral("d"));
  EXPECT_EQ(badge->text(), QStringLiteral("1"));
  EXPECT_TRUE(badge->isVisible());
  emit page_->header()->mainMenu()->aboutToShow();
  QStringList items;
  for (QAction* a : page_->header()->mainMenu()->actions()) {
    if (!a->isSeparator()) items << a->objectName();
  }
  EXPECT_EQ(items, (QStringList{"settingsItem", "updateItem", "receiveFolderItem", "refreshItem", "signOutItem"}))
      << "no lock item without the lock";
  QAction* settings = page_->header()->mainMenu()->actions().front();
  EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,"))) << "the item shows the program's key";
  EXPECT_TRUE(settings->isShortcutVisibleInContextMenu());

  button(page_.get(), "notificationsButton")->click();
  EXPECT_TRUE(model_->showNotificationPopover.get());
  ASSERT_TRUE(page_->header()->popover(model_->showNotificationPopover));
  EXPECT_TRUE(page_->header()->popover(model_->showNotificationPopover)->findChild<QWidget*>("unreadDot"));
  model_->showNotificationPopover.set(false);
  EXPECT_FALSE(page_->header()->popover(model_->showNotificationPopover));
}

// The buttons under node in the order a screen reader reads them (depth first), by object name.
void readButtons(QAccessibleInterface* node, QStringList& read) {
  if (!node) return;
  if (auto* b = qobject_cast<QAbstractButton*>(node->object()); b && b->isVisible()) read << b->objectName();
  for (int i = 0; i < node->childCount(); ++i) readButtons(node->child(i), read);
}

TEST_F(DevicePageTest, TheHeadersButtonsAreReadAndTabbedLeftToRightAsTheyAreDrawn) {
  QWidget* header = page_->header();
  std::vector<QAbstractButton*> drawn;
  for (auto* b : header->findChildren<QAbstractButton*>()) {
    if (b->isVisible()) drawn.push_back(b);
  }
  ASSERT_GE(drawn.size(), 4u);
  std::sort(drawn.begin(), drawn.end(), [header](QWidget* a, QWidget* b) {
    return a->mapTo(header, QPoint()).x() < b->mapTo(header, QPoint()).x();
  });
  QStringList leftToRight;
  for (auto* b : drawn) leftToRight << b->objectName();
  QStringList read;
  readButtons(QAccessible::queryAccessibleInterface(header), read);
  EXPECT_EQ(read.join(' ').toStdString(), leftToRight.join(' ').toStdString());
  QStringList tabbed;
  for (QWidget* w = header->nextInFocusChain(); w != header; w = w->nextInFocusChain()) {
    if (header->isAncestorOf(w) && qobject_cast<QAbstractButton*>(w) && w->isVisible()) tabbed << w->objectName();
  }
  EXPECT_EQ(tabbed.join(' ').toStdString(), leftToRight.join(' ').toStdString());
}

TEST_F(DevicePageTest, WhileAnotherDeviceControlsThisOneTheCardOffersToCutItOff) {
  auto* stop = button(page_.get(), "stopHostedSessionButton");
  EXPECT_FALSE(stop->isVisible());
  svc().hostSession.activeHostCaller.set(QStringLiteral("Pad"));
  EXPECT_TRUE(stop->isVisible());
  EXPECT_EQ(stop->text(), QStringLiteral("立即断开当前远控"));
  clearCalls();
  stop->click();
  EXPECT_EQ(calls("zv_node_stop_host_session"), std::vector<std::string>{"manual_stop"});
  svc().hostSession.activeHostCaller.set(std::nullopt);
  EXPECT_FALSE(stop->isVisible());
}

TEST_F(DevicePageTest, NamesAndErrorsFromTheServerAreShownAsPlainText) {
  svc().directory.devices.set({dev(kHost, "<b>Desk</b>", "linux")});
  auto* title = computers().card(kHost)->findChild<ui_kit::QXElidingLabel*>("deviceTitle");
  EXPECT_EQ(title->text(), QStringLiteral("<b>Desk</b>"));
  svc().signaling.lastServerError.set(QStringLiteral("<a href='x'>错误</a>"));
  auto* error = page_->findChild<QLabel*>("serverErrorText");
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  EXPECT_TRUE(page_->findChild<QWidget*>("serverErrorRow")->isVisible());
  button(page_.get(), "closeServerErrorButton")->click();
  EXPECT_FALSE(svc().signaling.lastServerError.get());
}

}  // namespace
}  // namespace zv::app::workbench::ui
