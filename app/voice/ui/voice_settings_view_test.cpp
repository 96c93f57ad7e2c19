// The voice settings view over its model on the offscreen platform: labels and enabling follow the key field and
// the saved-key flag, the three sync outcomes show in their colours, and the removal asks first.
#include "app/voice/ui/voice_settings_view.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "app/support/testing.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice/voice_store_test_support.hpp"

namespace zv::app::voice::ui {
namespace {

using support::testing::eventually;

struct ViewFixture : ::testing::Test, voice::testing::SettingsBench {
  ViewFixture() {
    model = std::make_unique<VoiceSettingsModel>(environment());
    view = std::make_unique<VoiceSettingsView>(*model, true);
    view->resize(520, 420);
    view->show();
  }
  template <class T = QWidget>
  T* child(const char* name) const {
    return view->findChild<T*>(QString::fromUtf8(name));
  }
  QString text(const char* name) const { return child<QLabel>(name)->text(); }
  // ZV_SCREENSHOT_DIR set: the view as each test leaves it, to look at.
  void TearDown() override {
    const QString shots = qEnvironmentVariable("ZV_SCREENSHOT_DIR");
    if (shots.isEmpty()) return;
    support::testing::settle();
    view->grab().save(shots + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
  }
  void typeKey(const QString& key) {
    child<QLineEdit>("voiceKeyField")->clear();
    QTest::keyClicks(child<QLineEdit>("voiceKeyField"), key);
  }

  std::unique_ptr<VoiceSettingsModel> model;
  std::unique_ptr<VoiceSettingsView> view;
};

TEST_F(ViewFixture, LabelsAndEnablingFollowTheFieldAndTheSavedKey) {
  auto* save = child<ui_kit::QXFilledButton>("voiceSaveButton");
  auto* test = child<ui_kit::QXFilledButton>("voiceTestButton");
  EXPECT_EQ(text("voiceStatusCaption"), QString::fromUtf8("未配置 · 填入一次后手机端与 Mac 端自动同步"));
  EXPECT_EQ(text("voiceBadge"), QString::fromUtf8("待填写"));
  EXPECT_EQ(child<QLineEdit>("voiceKeyField")->placeholderText(), QString::fromUtf8("粘贴阿里千问 API Key"));
  EXPECT_EQ(child<QLineEdit>("voiceKeyField")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(save->text(), QString::fromUtf8("保存并多端同步"));
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(test->isEnabled());
  EXPECT_FALSE(child("voiceRemoveButton")->isVisible());
  typeKey("   ");
  EXPECT_FALSE(save->isEnabled()) << "spaces count as empty";
  typeKey("sk-typed-key-1");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(test->isEnabled());
  QTest::keyClick(child<QLineEdit>("voiceKeyField"), Qt::Key_Return);
  EXPECT_TRUE(calls.empty()) << "Return neither saves nor tests";

  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return !model->isSaving.get(); }));
  EXPECT_EQ(text("voiceStatusCaption"), QString::fromUtf8("已配置 · 手机端与 Mac 端自动加密同步"));
  EXPECT_EQ(text("voiceBadge"), QString::fromUtf8("已就绪"));
  EXPECT_EQ(child<QLineEdit>("voiceKeyField")->text(), "");
  EXPECT_EQ(child<QLineEdit>("voiceKeyField")->placeholderText(),
            QString::fromUtf8("已保存密钥（输入新 Key 可直接替换并同步）"));
  EXPECT_EQ(save->text(), QString::fromUtf8("同步配置"));
  EXPECT_TRUE(child("voiceRemoveButton")->isVisible());

  EXPECT_FALSE(child("voiceAdvanced")->isVisible());
  QTest::mouseClick(child<QAbstractButton>("voiceAdvancedToggle"), Qt::LeftButton);
  EXPECT_TRUE(child("voiceAdvanced")->isVisible());
  EXPECT_FALSE(child("voiceResetDefaults")->isVisible());
  QTest::keyClicks(child<QLineEdit>("voiceModelField"), "m");
  EXPECT_TRUE(child("voiceResetDefaults")->isVisible());
  QTest::mouseClick(child<QAbstractButton>("voiceResetDefaults"), Qt::LeftButton);
  EXPECT_EQ(child<QLineEdit>("voiceModelField")->text(), "");
  EXPECT_FALSE(child("voiceResetDefaults")->isVisible());
}

TEST_F(ViewFixture, TheThreeSyncOutcomes) {
  const struct {
    VoiceSyncOutcome outcome;
    const char* text;
    bool red;
  } cases[] = {
      {VoiceSyncOutcome::syncedOver(true), "已保存并加密同步至当前账号所有在线设备。", false},
      {VoiceSyncOutcome::savedHere(false), "已保存到本机，但暂时无法连接服务器，未能同步至账号。", false},
      {VoiceSyncOutcome::failedWith(QString::fromUtf8("账号服务器拒绝了语音设置")), "账号服务器拒绝了语音设置", true},
  };
  auto* feedback = child<ui_kit::QXLabel>("voiceFeedback");
  EXPECT_FALSE(feedback->isVisible());
  for (const auto& c : cases) {
    outcome = c.outcome;
    typeKey("sk-typed-key-1");
    QTest::mouseClick(child<QAbstractButton>("voiceSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !model->isSaving.get(); }));
    EXPECT_TRUE(feedback->isVisible());
    EXPECT_EQ(feedback->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(feedback->palette().color(QPalette::WindowText) == ui_kit::QXTheme::systemRed(), c.red) << c.text;
  }
}

TEST_F(ViewFixture, RemovalAsksFirst) {
  hasKey.set(true);
  QTest::mouseClick(child<QAbstractButton>("voiceRemoveButton"), Qt::LeftButton);
  auto* confirm = view->findChild<QMessageBox*>("voiceRemoveConfirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QString::fromUtf8("确定移除已保存的千问语音密钥吗？手机端与 Mac 端将同步移除。"));
  QTest::mouseClick(confirm->findChild<QAbstractButton*>("voiceRemoveCancelButton"), Qt::LeftButton);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(model->showRemoveConfirm.get());
  QTest::mouseClick(child<QAbstractButton>("voiceRemoveButton"), Qt::LeftButton);
  QTest::mouseClick(confirm->findChild<QAbstractButton*>("voiceRemoveConfirmButton"), Qt::LeftButton);
  ASSERT_TRUE(eventually([&] { return !model->isSaving.get() && calls.size() == 1; }));
  EXPECT_EQ(child<QLabel>("voiceFeedback")->text(), QString::fromUtf8("已从本机及云端同步移除语音密钥。"));
  EXPECT_FALSE(child("voiceRemoveButton")->isVisible());
}

}  // namespace
}  // namespace zv::app::voice::ui
