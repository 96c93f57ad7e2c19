#include "app/voice/ui/voice_recorder_bar.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/painting.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice/voice_texts.hpp"

namespace zv::app::voice::ui {
namespace {

using Phase = ZVVoiceRecorderController::Phase;
using Action = ZVVoiceRecorderController::PostTranscribeAction;
using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;

using texts::kDraftPlaceholder;
using texts::kInsert;
using texts::kInsertReturn;
using texts::kRecognising;
using texts::kRecord;
using texts::kStop;

// The 32 levels as bars, oldest on the left; repainted on every tick.
class LevelMeter : public QWidget {
 public:
  LevelMeter(const support::Property<std::vector<float>>& levels, QWidget* parent) : QWidget(parent), levels_(levels) {
    setObjectName(QStringLiteral("voiceLevelMeter"));
    setFixedSize(32 * 4, 24);
    levels_.observe(this, [this](const auto&) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    ui_kit::prepare(p);
    const auto& levels = levels_.get();
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const qreal h = std::max<qreal>(2, levels[i] * height());
      p.fillPath(ui_kit::roundedPath(QRectF(i * 4.0, (height() - h) / 2, 2.5, h), 1.25), QXTheme::brandBlue());
    }
  }

 private:
  const support::Property<std::vector<float>>& levels_;
};

QXFilledButton* button(const QString& name, const QString& text, QWidget* parent) {
  auto* b = new QXFilledButton(text, parent);
  b->setObjectName(name);
  b->setSurface({ui_kit::Surface::colour(Qt::white), QXTheme::withOpacity(Qt::black, 0.14), 1, 7});
  b->setContentColor(QXTheme::labelPrimary());
  b->setFont(ui_kit::uiFont(12.5, QFont::Medium));
  b->setInsets(10, 6);
  return b;
}

}  // namespace

VoiceRecorderBar::VoiceRecorderBar(ZVVoiceRecorderController& controller,
                                   ZVVoiceRecorderController::CommitHandler onCommit, QWidget* parent)
    : QWidget(parent), controller_(controller), onCommit_(std::move(onCommit)) {
  setObjectName(QStringLiteral("voiceRecorderBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  mic_ = button(QStringLiteral("voiceMicButton"), kRecord, this);
  mic_->setSymbol(QStringLiteral("mic.fill"), 14);
  mic_->setBusyText(kRecognising);
  row->addWidget(mic_);
  meter_ = new LevelMeter(controller_.levels, this);
  row->addWidget(meter_);
  elapsed_ = new QXLabel(QString(), 12, QFont::Medium, QXTheme::labelSecondary(), this);
  elapsed_->setObjectName(QStringLiteral("voiceElapsed"));
  elapsed_->setFont(ui_kit::uiMonospacedFont(12, QFont::Medium));
  row->addWidget(elapsed_);
  draft_ = new QLineEdit(this);
  draft_->setObjectName(QStringLiteral("voiceDraft"));
  draft_->setPlaceholderText(kDraftPlaceholder);
  draft_->setAccessibleName(kDraftPlaceholder);
  draft_->setFont(ui_kit::uiFont(13));
  row->addWidget(draft_, 1);
  insert_ = button(QStringLiteral("voiceInsertButton"), kInsert, this);
  row->addWidget(insert_);
  insertReturn_ = button(QStringLiteral("voiceInsertReturnButton"), kInsertReturn, this);
  row->addWidget(insertReturn_);
  column->addLayout(row);
  error_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::systemRed(), this);
  error_->setObjectName(QStringLiteral("voiceError"));
  error_->setWordWrap(true);
  column->addWidget(error_);

  connect(mic_, &QAbstractButton::clicked, this, [this] {
    if (controller_.phase.get() == Phase::recording) {
      controller_.stopAndTranscribe(Action::stayForEdit);
    } else {
      controller_.startRecording();
    }
  });
  connect(draft_, &QLineEdit::textEdited, this, [this](const QString& t) { controller_.draftText.set(t); });
  connect(insert_, &QAbstractButton::clicked, this,
          [this] { controller_.stopAndTranscribe(Action::commitInsertOnly, onCommit_); });
  connect(insertReturn_, &QAbstractButton::clicked, this,
          [this] { controller_.stopAndTranscribe(Action::commitInsertAndReturn, onCommit_); });
  controller_.draftText.observe(this, [this](const QString& t) {
    if (draft_->text() != t) draft_->setText(t);
  });
  controller_.errorMessage.observe(this, [this](const auto&) { showPhase(); });
  controller_.elapsedSeconds.observe(this, [this](int) { showPhase(); });
  controller_.phase.observe(this, [this](Phase) { showPhase(); });
  showPhase();
}

void VoiceRecorderBar::showPhase() {
  const Phase phase = controller_.phase.get();
  const bool recording = phase == Phase::recording;
  mic_->setText(recording ? kStop : kRecord);
  mic_->setSymbol(recording ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill"), 14);
  mic_->setBusy(phase == Phase::transcribing);
  mic_->setEnabled(phase != Phase::transcribing);
  meter_->setVisible(recording);
  const int s = controller_.elapsedSeconds.get();
  elapsed_->setText(QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0')));
  elapsed_->setVisible(recording);
  const bool editing = phase == Phase::editing;
  draft_->setEnabled(editing || phase == Phase::idle);
  insert_->setEnabled(editing);
  insertReturn_->setEnabled(editing);
  const auto& error = controller_.errorMessage.get();
  error_->setVisible(error.has_value());
  error_->setText(error.value_or(QString()));
}

}  // namespace zv::app::voice::ui
