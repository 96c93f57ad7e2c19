// The kit's rules: which glyph a platform gets, what the live dot draws, which snapshot bytes are decoded and how
// a snapshot fills its area, path shortening, the symbols the screens name, the eliding label, and the switch, the
// segments, a list's rows and a scroll area's children as assistive technology reads them.
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QComboBox>
#include <QImageWriter>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QStackedWidget>
#include <QStringListModel>
#include <QVBoxLayout>

#include <QTest>

#include <gtest/gtest.h>

#include "app/ui_kit/desktop_preview_view.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/list_rows_accessible.hpp"
#include "app/ui_kit/platform_badge_view.hpp"
#include "app/ui_kit/pulse_dot.hpp"
#include "app/ui_kit/scroll_area_accessible.hpp"
#include "app/ui_kit/segmented_control.hpp"
#include "app/ui_kit/switch.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::ui_kit {
namespace {

TEST(PlatformGlyph, OnlyTheWholeLowerCasedNameCounts) {
  const PlatformGlyph desktop{QStringLiteral("desktopcomputer"), 0.48, {}, 0};
  const struct {
    const char* platform;
    PlatformGlyph glyph;
  } cases[] = {
      {"macos", {QStringLiteral("apple.logo"), 0.52, {}, 0}},
      {"MacOS", {QStringLiteral("apple.logo"), 0.52, {}, 0}},
      {"iOS", {QStringLiteral("iphone"), 0.54, QStringLiteral("apple.logo"), 0.24}},
      {"WINDOWS", {QStringLiteral("square.grid.2x2.fill"), 0.48, {}, 0}},
      {" macos", desktop},
      {"iphone", desktop},
      {"ipados", desktop},
      {"android", desktop},
      {"linux", desktop},
      {"", desktop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platformGlyph(QString::fromLatin1(c.platform)), c.glyph) << c.platform;
    EXPECT_TRUE(hasSymbol(platformGlyph(QString::fromLatin1(c.platform)).symbol)) << c.platform;
  }
}

TEST(PulseDot, AnOfflineDotIsGreyWithoutHaloAndTheHaloSwellsBeyondItsSquare) {
  const PulseDotLayers offline = pulseDotLayers(false, 10, 1);
  EXPECT_FALSE(offline.halo);
  EXPECT_NEAR(offline.colour.alphaF(), 0.65, 0.01);

  const PulseDotLayers rest = pulseDotLayers(true, 10, 0);
  EXPECT_NEAR(rest.haloDiameter, 21 * 0.72, 1e-9);
  EXPECT_NEAR(rest.haloOpacity, 0.32 * 0.65, 1e-9);
  const PulseDotLayers swollen = pulseDotLayers(true, 10, 1);
  EXPECT_NEAR(swollen.haloDiameter, 21 * 1.15, 1e-9);
  EXPECT_NEAR(swollen.haloOpacity, 0.32 * 0.15, 1e-9);
  EXPECT_GT(swollen.haloDiameter, 18) << "wider than the dot's own 1.8 s square";
  QXLivePulseDot dot(true, 10);
  EXPECT_GE(dot.width(), swollen.haloDiameter) << "the widget leaves room for the whole halo";
}

TEST(PulseDot, PulsesOnlyWhenItComesOnScreenOnline) {
  QXLivePulseDot online(true);
  online.show();
  EXPECT_TRUE(online.isPulsing());

  QXLivePulseDot later(false);
  later.show();
  later.setOnline(true);
  EXPECT_FALSE(later.isPulsing()) << "turning online while shown keeps the halo at rest";
  later.hide();
  later.show();
  EXPECT_TRUE(later.isPulsing());
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
  return bytes;
}

TEST(DesktopSnapshot, OnlyBoundedPngAndJpegAreDecoded) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::red);
  EXPECT_TRUE(decodeDesktopSnapshot(encoded(picture, "png")));
  EXPECT_TRUE(decodeDesktopSnapshot(encoded(picture, "jpeg")));
  EXPECT_EQ(decodeDesktopSnapshot(encoded(picture, "png"))->size(), QSize(64, 48));

  EXPECT_FALSE(decodeDesktopSnapshot({}));
  EXPECT_FALSE(decodeDesktopSnapshot(QByteArray("not an image at all")));
  EXPECT_FALSE(decodeDesktopSnapshot(encoded(picture, "bmp"))) << "a format the host never sends";
  EXPECT_FALSE(decodeDesktopSnapshot(encoded(picture, "png").left(40))) << "cut short";
  QImage tall(1, kMaxSnapshotSide + 1, QImage::Format_Mono);
  tall.fill(0);
  EXPECT_FALSE(decodeDesktopSnapshot(encoded(tall, "png")));
  EXPECT_FALSE(decodeDesktopSnapshot(QByteArray(kMaxSnapshotBytes + 1, 'x')));

  QXDesktopPreviewView view(QByteArray("garbage"));
  EXPECT_FALSE(view.showsSnapshot());
  view.setImageData(encoded(picture, "png"));
  EXPECT_TRUE(view.showsSnapshot());
}

TEST(DesktopSnapshot, FillsItsAreaCroppingTheLongerSideEqually) {
  EXPECT_EQ(fillSourceRect({200, 100}, {50, 50}), QRectF(50, 0, 100, 100));
  EXPECT_EQ(fillSourceRect({100, 200}, {100, 50}), QRectF(0, 75, 100, 50));
  EXPECT_EQ(fillSourceRect({160, 90}, {320, 180}), QRectF(0, 0, 160, 90));
}

TEST(Theme, PathsInAHomeFolderAreShortened) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"/Users", "/Users"},
      {"/Users/", "/Users/"},
      {"/Users/ann", "~"},
      {"/Users/ann/Downloads/ZVRemote", "~/Downloads/ZVRemote"},
      {"/Users//ann//Downloads/", "~/Downloads"},
      {"/home/bob/Downloads/ZVRemote", "~/Downloads/ZVRemote"},
      {"/home/bob", "~"},
      {"/tmp/x", "/tmp/x"},
      {"/usersx/ann", "/usersx/ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(QXTheme::prettyPath(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(Symbols, EveryKnownSymbolDrawsAndAnUnknownOneDrawsNothing) {
  const QStringList names = symbolNames();
  EXPECT_GE(names.size(), 20);
  for (const QString& name : names) {
    const QImage image = symbolPixmap(name, 16, Qt::black, 1).toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    }
    EXPECT_GT(inked, 10) << name.toStdString();
  }
  EXPECT_TRUE(symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::black, 1).isNull());
  EXPECT_FALSE(brandPixmap(32, 1).toImage().pixelColor(16, 16).alpha() == 0);
}

TEST(FilledButton, ItsAccessibleNameIsItsTitleOrItsToolTip) {
  QXFilledButton button(QStringLiteral("登录"));
  EXPECT_EQ(button.accessibleName(), "登录");
  button.setText(QStringLiteral("注册"));
  EXPECT_EQ(button.accessibleName(), "注册");
  QXFilledButton icon(QString{});
  icon.setSymbol(QStringLiteral("eye"), 12);
  icon.setToolTip(QStringLiteral("显示密码"));
  EXPECT_EQ(icon.accessibleName(), "显示密码");
}


TEST(ElidingLabel, ItReadsAsALabelOfItsWholeTextAndMarkupStaysText) {
  QXElidingLabel label(QStringLiteral("<b>书房</b>"), 13, QFont::Normal, Qt::black);
  EXPECT_EQ(label.accessibleName(), QStringLiteral("<b>书房</b>"));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&label);
  EXPECT_EQ(node->role(), QAccessible::StaticText) << "read as a label";
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("<b>书房</b>"));
  EXPECT_EQ(label.minimumSizeHint().width(), 0) << "a narrow column cuts it short instead of growing";
  EXPECT_GT(label.sizeHint().width(), 20);
}

TEST(Decorative, AnUnnamedPictureIsPassedOverAndANamedOneReadsAsAnImage) {
  QWidget window;
  auto* symbol = new QXSymbolView(QStringLiteral("sparkles"), 15, Qt::blue, &window);
  auto* dot = new QXLivePulseDot(true, 8, &window);
  window.show();
  for (QWidget* picture : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(dot)}) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(picture);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Graphic);
    EXPECT_TRUE(node->state().invisible) << picture->metaObject()->className();
  }
  symbol->setAccessibleName(QStringLiteral("提示"));
  QAccessibleInterface* named = QAccessible::queryAccessibleInterface(symbol);
  EXPECT_FALSE(named->state().invisible);
  EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("提示"));
}

TEST(ListRows, ARowShowsOnlyWhileItsListShowsAndIsOffScreenWhileScrolledAway) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* box = new QComboBox(&window);
  box->addItems({QStringLiteral("永不"), QStringLiteral("始终")});
  followListShowing(box->view());
  column->addWidget(box);
  auto* pages = new QStackedWidget(&window);
  auto* list = new QListView(pages);
  QStringList names;
  for (int i = 0; i < 100; ++i) names << QStringLiteral("文件 %1").arg(i);
  QStringListModel entries(names);
  list->setModel(&entries);
  list->setFixedHeight(80);
  followListShowing(list);
  pages->addWidget(list);
  auto* other = new QWidget(pages);
  pages->addWidget(other);
  column->addWidget(pages);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(box);
  ASSERT_EQ(combo->childCount(), 1);
  QAccessibleInterface* choices = combo->child(0);
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->parent(), combo) << "the pop-up's list belongs to its combo box";
  ASSERT_EQ(choices->childCount(), 2);
  EXPECT_EQ(choices->child(1)->text(QAccessible::Name), QStringLiteral("始终"));
  EXPECT_EQ(choices->indexOfChild(choices->child(1)), 1);
  EXPECT_TRUE(choices->child(0)->state().invisible) << "the pop-up is closed";
  box->showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box->view()->window()));
  EXPECT_FALSE(choices->child(0)->state().invisible);
  EXPECT_TRUE(choices->child(0)->rect().intersects(choices->rect()));
  box->hidePopup();
  EXPECT_TRUE(choices->child(0)->state().invisible);

  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
  ASSERT_EQ(rows->childCount(), 100);
  QAccessibleInterface* first = rows->child(0);
  EXPECT_EQ(rows->child(0), first) << "a row keeps its interface";
  EXPECT_FALSE(first->state().invisible);
  EXPECT_FALSE(first->state().offscreen);
  EXPECT_TRUE(rows->child(99)->state().offscreen) << "scrolled out of the list";
  EXPECT_FALSE(rows->child(99)->state().invisible);
  EXPECT_EQ(rows->childAt(first->rect().center().x(), first->rect().center().y()), first);

  pages->setCurrentWidget(other);
  EXPECT_TRUE(first->state().invisible) << "the list's page is not on top";
  pages->setCurrentWidget(list);
  window.hide();
  EXPECT_TRUE(first->state().invisible) << "its window is hidden";
  EXPECT_TRUE(first->rect().isEmpty());

  entries.removeRows(0, 1);
  EXPECT_FALSE(first->isValid()) << "the removed row's interface knows it is gone";
  EXPECT_EQ(rows->childCount(), 99);
  EXPECT_EQ(rows->child(0)->text(QAccessible::Name), QStringLiteral("文件 1"));
}

TEST(ScrollAreas, AChildThatWentAwayReadsAsNothingAndTextEditorsKeepTheirOwnReading) {
  installAccessibleScrollAreas();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* area = new QScrollArea(&window);
  auto* tall = new QWidget;
  tall->setMinimumHeight(2000);
  area->setWidget(tall);
  area->setFixedHeight(100);
  column->addWidget(area);
  auto* editor = new QTextEdit(&window);
  column->addWidget(editor);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(area);
  ASSERT_EQ(node->childCount(), 2) << "the viewport and the shown scroll bar";
  EXPECT_EQ(node->child(0)->object(), area->viewport());
  EXPECT_EQ(node->indexOfChild(node->child(1)), 1);
  // A screen reader counted two children; the bar goes before it asks for the second.
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ASSERT_FALSE(area->verticalScrollBar()->isVisible());
  EXPECT_EQ(node->child(1), nullptr);
  EXPECT_EQ(node->childCount(), 1);

  QAccessibleInterface* text = QAccessible::queryAccessibleInterface(editor);
  EXPECT_EQ(text->role(), QAccessible::EditableText);
  EXPECT_NE(text->textInterface(), nullptr);
}

TEST(SegmentedControl, SegmentsReadAsRadioButtonsAndAnAssistiveToggleAsksAsATapDoes) {
  QXSegmentedControl control({QStringLiteral("账号登录"), QStringLiteral("注册新账号")});
  std::vector<int> asked;
  QObject::connect(&control, &QXSegmentedControl::segmentActivated, [&](int index) { asked.push_back(index); });
  QAccessibleInterface* login = QAccessible::queryAccessibleInterface(control.segment(0));
  QAccessibleInterface* signUp = QAccessible::queryAccessibleInterface(control.segment(1));
  ASSERT_NE(signUp, nullptr);
  EXPECT_EQ(signUp->role(), QAccessible::RadioButton);
  EXPECT_EQ(signUp->text(QAccessible::Name), QStringLiteral("注册新账号"));
  EXPECT_TRUE(login->state().checked);
  EXPECT_FALSE(signUp->state().checked);

  ASSERT_NE(signUp->actionInterface(), nullptr);
  signUp->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_TRUE(login->state().checked) << "the owner decides";
  EXPECT_FALSE(signUp->state().checked);

  control.setSelectedIndex(1);
  EXPECT_TRUE(signUp->state().checked);
  EXPECT_FALSE(login->state().checked);
  QTest::keyClick(control.segment(0), Qt::Key_Space);
  QTest::mouseClick(control.segment(1), Qt::LeftButton);
  EXPECT_EQ(asked, (std::vector<int>{1, 0, 1})) << "Space and a tap ask too, also for the selected one";
  EXPECT_TRUE(signUp->state().checked);
}

TEST(ListRows, ARowPressesAsAClickDoesAndTheButtonItDrawsIsAnItemOfItsOwn) {
  QStringListModel entries({QStringLiteral("a.bin"), QStringLiteral("Docs"), QStringLiteral("c.bin")});
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto& list = *new QListView(&window);
  column->addWidget(&list);
  std::vector<QString> pressed, downloaded;
  bool enabled = true;
  const auto name = [](const QModelIndex& i) { return i.data().toString(); };
  followListShowing(&list, {.press = [&](const QModelIndex& i) { pressed.push_back(name(i)); },
                            .button = ListRowActions::Button{
                                .name = QStringLiteral("下载"),
                                .shownIn = [](const QModelIndex& i) { return i.data().toString() != "Docs"; },
                                .rect = [&](const QModelIndex& i) {
                                  const QRect r = list.visualRect(i);
                                  return QRect(r.right() - 40, r.top(), 40, r.height());
                                },
                                .enabled = [&] { return enabled; },
                                .press = [&](const QModelIndex& i) { downloaded.push_back(name(i)); }}});
  list.setModel(&entries);
  window.resize(240, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QString press = QAccessibleActionInterface::pressAction();

  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(&list);
  QAccessibleInterface* first = rows->child(0);
  ASSERT_EQ(first->childCount(), 1);
  QAccessibleInterface* button = first->child(0);
  EXPECT_EQ(first->child(0), button) << "the button keeps its interface";
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("下载"));
  EXPECT_EQ(button->text(QAccessible::Description), QStringLiteral("a.bin")) << "which row's";
  EXPECT_EQ(button->parent(), first);
  EXPECT_EQ(first->indexOfChild(button), 0);
  EXPECT_TRUE(first->rect().contains(button->rect()));
  EXPECT_EQ(first->childAt(button->rect().center().x(), button->rect().center().y()), button);
  EXPECT_EQ(rows->child(1)->childCount(), 0) << "a row that draws no button has none";

  ASSERT_NE(first->actionInterface(), nullptr);
  EXPECT_EQ(first->actionInterface()->actionNames(), QStringList{press});
  first->actionInterface()->doAction(press);
  QAccessibleActionInterface* buttonAction = button->actionInterface();
  ASSERT_NE(buttonAction, nullptr);
  buttonAction->doAction(press);
  EXPECT_EQ(pressed, std::vector<QString>{QStringLiteral("a.bin")});
  EXPECT_EQ(downloaded, std::vector<QString>{QStringLiteral("a.bin")});

  enabled = false;
  EXPECT_TRUE(button->state().disabled);
  EXPECT_EQ(button->actionInterface(), nullptr) << "nothing to press while it is off";
  buttonAction->doAction(press);
  EXPECT_EQ(downloaded.size(), 1u) << "not even through an action asked for before";

  entries.removeRows(0, 1);
  EXPECT_FALSE(button->isValid()) << "the removed row's button knows it is gone";
  EXPECT_EQ(rows->child(1)->child(0)->text(QAccessible::Description), QStringLiteral("c.bin"));

  auto* plain = new QListView(&window);
  followListShowing(plain);
  plain->setModel(&entries);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->child(0)->actionInterface(), nullptr)
      << "a list that says nothing offers no action";
}

TEST(Switch, AClickAsksForTheOtherStateAndTheOwnerDecidesWhatItShows) {
  QXSwitch toggle(QStringLiteral("允许远程控制"));
  toggle.setTint(Qt::green);
  std::vector<bool> asked;
  QObject::connect(&toggle, &QXSwitch::toggledTo, [&](bool on) { asked.push_back(on); });
  toggle.click();
  EXPECT_FALSE(toggle.isOn()) << "a refused change shows no flicker";
  toggle.setOn(true);
  toggle.click();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(toggle.accessibleName(), QStringLiteral("允许远程控制"));
}

TEST(Switch, AssistiveTechnologyReadsACheckBoxWithItsStateAndSpaceOrItsActionAsks) {
  QXSwitch toggle(QStringLiteral("允许远控"));
  std::vector<bool> asked;
  QObject::connect(&toggle, &QXSwitch::toggledTo, [&](bool on) {
    asked.push_back(on);
    toggle.setOn(on);
  });
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&toggle);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::CheckBox);
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("允许远控"));
  EXPECT_TRUE(node->state().checkable);
  EXPECT_FALSE(node->state().checked);

  QTest::keyClick(&toggle, Qt::Key_Space);
  EXPECT_TRUE(node->state().checked);

  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_NE(actions, nullptr);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(node->state().checked);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace zv::app::ui_kit
