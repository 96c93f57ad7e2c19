#include "app/voice/ui/voice_settings_view.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::voice::ui {
namespace {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;

QColor successGreen() { return QXTheme::srgb(0.14, 0.65, 0.36); }

// The 36-point tile with the header's symbol.
class IconTile : public QWidget {
 public:
  explicit IconTile(QWidget* parent) : QWidget(parent) { setFixedSize(36, 36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ui_kit::prepare(p);
    p.fillPath(ui_kit::roundedPath(rect(), 10), QXTheme::withOpacity(QXTheme::brandBlue(), 0.12));
    const QPixmap symbol = ui_kit::symbolPixmap("waveform.and.mic", 16, QXTheme::brandBlue(), devicePixelRatioF());
    p.drawPixmap(QPointF(10, 10), symbol);
  }
};

QLineEdit* field(const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setFont(ui_kit::uiFont(13));
  edit->setMinimumHeight(30);
  edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgba(0,0,0,0.16); border-radius: 6px; "
                                     "padding: 3px 8px; background: white; }"));
  return edit;
}

ui_kit::Surface bordered(qreal radius) {
  return {ui_kit::Surface::colour(Qt::white), QXTheme::withOpacity(Qt::black, 0.14), 1, radius};
}

// Binds a field both ways to a text property.
void bind(QLineEdit* edit, support::Property<QString>& text) {
  edit->setText(text.get());
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&text](const QString& t) { text.set(t); });
  text.observe(edit, [edit](const QString& t) {
    if (edit->text() != t) edit->setText(t);
  });
}

}  // namespace

VoiceSettingsView::VoiceSettingsView(VoiceSettingsModel& model, bool isEmbeddedCard, QWidget* parent)
    : QWidget(parent), model_(model), isEmbeddedCard_(isEmbeddedCard) {
  setObjectName(QStringLiteral("voiceSettingsView"));
  auto* column = new QVBoxLayout(this);
  column->setSpacing(14);
  const int pad = isEmbeddedCard ? 16 : 0;
  column->setContentsMargins(pad, pad, pad, pad);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->addWidget(new IconTile(this), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(new QXLabel(texts::kTitle, 15, QFont::DemiBold, QXTheme::labelPrimary(), this));
  caption_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::labelSecondary(), this);
  caption_->setObjectName(QStringLiteral("voiceStatusCaption"));
  titles->addWidget(caption_);
  header->addLayout(titles);
  header->addStretch(1);
  badge_ = new QXLabel(QString(), 11.5, QFont::DemiBold, QXTheme::labelSecondary(), this);
  badge_->setObjectName(QStringLiteral("voiceBadge"));
  header->addWidget(badge_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  keyField_ = field(QStringLiteral("voiceKeyField"), this);
  keyField_->setEchoMode(QLineEdit::Password);
  bind(keyField_, model_.keyInput);
  column->addWidget(keyField_);

  advancedToggle_ = new QXFilledButton(texts::kAdvancedTitle, this);
  advancedToggle_->setObjectName(QStringLiteral("voiceAdvancedToggle"));
  advancedToggle_->setFont(ui_kit::uiFont(12.5, QFont::Medium));
  advancedToggle_->setContentColor(QXTheme::labelPrimary());
  advancedToggle_->setSpacing(6);
  column->addWidget(advancedToggle_, 0, Qt::AlignLeft);
  advanced_ = new QWidget(this);
  advanced_->setObjectName(QStringLiteral("voiceAdvanced"));
  auto* adv = new QVBoxLayout(advanced_);
  adv->setContentsMargins(0, 0, 0, 0);
  adv->setSpacing(10);
  const auto captioned = [&](const QString& caption, QLineEdit* edit) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    box->addWidget(new QXLabel(caption, 11, QFont::Normal, QXTheme::labelSecondary(), advanced_));
    box->addWidget(edit);
    adv->addLayout(box);
  };
  modelField_ = field(QStringLiteral("voiceModelField"), advanced_);
  modelField_->setPlaceholderText(ZVQwenVoiceClient::defaultModel);
  modelField_->setAccessibleName(texts::kModelCaption);
  bind(modelField_, model_.customModel);
  captioned(texts::kModelCaption, modelField_);
  endpointField_ = field(QStringLiteral("voiceEndpointField"), advanced_);
  endpointField_->setPlaceholderText(texts::kEndpointPlaceholder);
  endpointField_->setAccessibleName(texts::kEndpointCaption);
  bind(endpointField_, model_.customEndpoint);
  captioned(texts::kEndpointCaption, endpointField_);
  reset_ = new QXFilledButton(texts::kResetDefaults, advanced_);
  reset_->setObjectName(QStringLiteral("voiceResetDefaults"));
  reset_->setFont(ui_kit::uiFont(11));
  reset_->setContentColor(QXTheme::brandBlue());
  adv->addWidget(reset_, 0, Qt::AlignLeft);
  column->addWidget(advanced_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  save_ = new QXFilledButton(QString(), this);
  save_->setObjectName(QStringLiteral("voiceSaveButton"));
  save_->setSurface({ui_kit::Surface::colour(QXTheme::brandBlue()), Qt::transparent, 0, 7});
  save_->setDisabledFill(QXTheme::withOpacity(QXTheme::brandBlue(), 0.45));
  save_->setContentColor(Qt::white);
  save_->setFont(ui_kit::uiFont(13, QFont::DemiBold));
  save_->setSymbol(QStringLiteral("icloud.and.arrow.up"), 15);
  save_->setSpacing(6);
  save_->setInsets(12, 9);
  save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  buttons->addWidget(save_, 1);
  test_ = new QXFilledButton(texts::kTestLabel, this);
  test_->setObjectName(QStringLiteral("voiceTestButton"));
  test_->setSurface(bordered(7));
  test_->setContentColor(QXTheme::labelPrimary());
  test_->setFont(ui_kit::uiFont(13, QFont::Medium));
  test_->setSymbol(QStringLiteral("checkmark.shield"), 15);
  test_->setBusyText(texts::kTestingLabel);
  test_->setSpacing(5);
  test_->setInsets(12, 9);
  buttons->addWidget(test_);
  remove_ = new QXFilledButton(QString(), this);
  remove_->setObjectName(QStringLiteral("voiceRemoveButton"));
  remove_->setToolTip(texts::kRemoveName);
  remove_->setSurface(bordered(7));
  remove_->setContentColor(QXTheme::systemRed());
  remove_->setSymbol(QStringLiteral("trash"), 15);
  remove_->setInsets(8, 9);
  buttons->addWidget(remove_);
  column->addLayout(buttons);

  feedback_ = new QXLabel(QString(), 12, QFont::Normal, successGreen(), this);
  feedback_->setObjectName(QStringLiteral("voiceFeedback"));
  feedback_->setWordWrap(true);
  column->addWidget(feedback_);
  footnote_ = new QXLabel(QString(), 11.5, QFont::Normal, QXTheme::labelSecondary(), this);
  footnote_->setObjectName(QStringLiteral("voiceFootnote"));
  footnote_->setWordWrap(true);
  column->addWidget(footnote_);

  connect(advancedToggle_, &QAbstractButton::clicked, this, [this] { model_.showAdvanced.set(!model_.showAdvanced.get()); });
  connect(reset_, &QAbstractButton::clicked, this, [this] { model_.resetToDefaults(); });
  connect(save_, &QAbstractButton::clicked, this, [this] { model_.saveAndSync(); });
  connect(test_, &QAbstractButton::clicked, this, [this] { model_.testConnection(); });
  connect(remove_, &QAbstractButton::clicked, this, [this] { model_.requestRemove(); });

  const auto showAdvanced = [this](bool shown) {
    advanced_->setVisible(shown);
    advancedToggle_->setSymbol(shown ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 11);
  };
  showAdvanced(model_.showAdvanced.get());
  model_.showAdvanced.observe(this, showAdvanced);
  model_.look.observe(this, [this](const VoiceSettingsLook& look) { showLook(look); });
  model_.isSaving.observe(this, [this](bool busy) { save_->setBusy(busy); });
  model_.isTesting.observe(this, [this](bool busy) { test_->setBusy(busy); });
  model_.feedbackMessage.observe(this, [this](const auto&) { showFeedback(); });
  model_.feedbackIsError.observe(this, [this](bool) { showFeedback(); });
  model_.showRemoveConfirm.observe(this, [this](bool shown) { showRemoveConfirm(shown); });
  showLook(model_.look.get());
  showFeedback();
}

void VoiceSettingsView::showLook(const VoiceSettingsLook& look) {
  caption_->setText(look.caption);
  caption_->setColour(look.captionIsSuccess ? successGreen() : QXTheme::labelSecondary());
  const QColor badgeColour = look.badgeIsSuccess ? successGreen() : QXTheme::labelSecondary();
  badge_->setText(look.badge);
  badge_->setColour(badgeColour);
  const QColor fill = QXTheme::withOpacity(look.badgeIsSuccess ? QColor(52, 199, 89) : QXTheme::labelSecondary(), 0.12);
  badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 10px; padding: 4px 9px; }")
                            .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF()));
  keyField_->setPlaceholderText(look.keyPlaceholder);
  keyField_->setAccessibleName(look.keyPlaceholder);
  save_->setText(look.saveLabel);
  save_->setEnabled(look.saveEnabled);
  test_->setEnabled(look.testEnabled);
  remove_->setVisible(look.removeVisible);
  remove_->setEnabled(look.removeEnabled);
  reset_->setVisible(look.resetVisible);
  footnote_->setText(look.footnote);
}

void VoiceSettingsView::showFeedback() {
  const auto& message = model_.feedbackMessage.get();
  feedback_->setVisible(message.has_value());
  feedback_->setText(message.value_or(QString()));
  feedback_->setColour(model_.feedbackIsError.get() ? QXTheme::systemRed() : successGreen());
}

void VoiceSettingsView::showRemoveConfirm(bool shown) {
  if (!shown) {
    if (confirm_) confirm_->close();
    return;
  }
  if (!confirm_) {
    confirm_ = new QMessageBox(QMessageBox::Warning, texts::kTitle, texts::kRemoveConfirmTitle, QMessageBox::NoButton, this);
    confirm_->setObjectName(QStringLiteral("voiceRemoveConfirm"));
    auto* removeButton = confirm_->addButton(texts::kRemoveConfirm, QMessageBox::DestructiveRole);
    removeButton->setObjectName(QStringLiteral("voiceRemoveConfirmButton"));
    auto* cancel = confirm_->addButton(texts::kCancel, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("voiceRemoveCancelButton"));
    connect(confirm_, &QMessageBox::buttonClicked, this, [this, removeButton](QAbstractButton* clicked) {
      if (clicked == removeButton) {
        model_.removeKey();
      } else {
        model_.showRemoveConfirm.set(false);
      }
    });
    connect(confirm_, &QMessageBox::rejected, this, [this] { model_.showRemoveConfirm.set(false); });
  }
  confirm_->open();
}

void VoiceSettingsView::paintEvent(QPaintEvent*) {
  if (!isEmbeddedCard_) return;
  QPainter p(this);
  ui_kit::prepare(p);
  ui_kit::paintSurface(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                       {ui_kit::Surface::colour(QXTheme::srgb(0.98, 0.98, 0.98)), QXTheme::withOpacity(Qt::black, 0.06),
                        1, 14});
}

void VoiceSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.loadStoredOverrides();
}

}  // namespace zv::app::voice::ui
