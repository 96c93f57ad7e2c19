#include "app/client_view/ui/session_screen.hpp"

#include <algorithm>
#include <functional>

#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/painting.hpp"
#include "app/voice/ui/voice_recorder_bar.hpp"

namespace zv::app::client_view::ui {
namespace {

// The dictation bar on a rounded surface of the toolbar's material, so that it reads over any picture. relayout:
// its content asked for another size (the error line came or went).
class VoiceBarPanel : public QWidget {
 public:
  VoiceBarPanel(voice::ZVVoiceRecorderController& recorder, SessionScreenModel& model, std::function<void()> relayout,
                QWidget* parent)
      : QWidget(parent), relayout_(std::move(relayout)) {
    setObjectName(QStringLiteral("sessionVoiceBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(new voice::ui::VoiceRecorderBar(
        recorder, [&model](const QString& text, bool pressReturn) { model.commitVoiceText(text, pressReturn); },
        this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    ui_kit::prepare(painter);
    paintMaterial(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
  }
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) relayout_();
    return handled;
  }

 private:
  std::function<void()> relayout_;
};

}  // namespace

SessionScreen::SessionScreen(SessionScreenModel& model, FrameSlot& slot, std::unique_ptr<platform::PointerLock> lock,
                             FileSheetOpener openFileSheet, QWidget* parent)
    : QWidget(parent),
      model_(model),
      openFileSheet_(std::move(openFileSheet)),
      canvas_(new RemoteCanvas(model, slot, std::move(lock), this)),
      toolbar_(new SessionToolbar(model, this)),
      handle_(new CollapsedHudHandle(model, this)),
      overlay_(new SessionOverlayView(model, this)),
      fold_(new HudFold(model, *toolbar_, *handle_, *this)) {
  setObjectName(QStringLiteral("remoteSessionScreen"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  if (auto* recorder = model_.settings().macVoiceRecorder) {
    voiceBar_ = new VoiceBarPanel(*recorder, model_, [this] { place(); }, this);
    const auto open = [this](const bool& shown) {
      voiceBar_->setVisible(shown);
      place();
      // The keyboard goes back to the picture when the bar closes.
      if (!shown && isVisible()) canvas_->setFocus(Qt::OtherFocusReason);
    };
    model_.settings().isMacVoiceBarOpen.observe(this, open);
    open(model_.settings().isMacVoiceBarOpen.get());
  }
  // The toolbar combination opens a collapsed toolbar and hands it the keyboard until Esc.
  canvas_->setOnToolbarCombination([this] {
    model_.setHudCollapsed(false);
    toolbar_->takeKeyboard([this] { canvas_->setFocus(Qt::OtherFocusReason); });
  });
  model_.fileTransferTarget.observe(this, [this](const auto& host) {
    if (host) presentFileSheet();
  });
  overlay_->raise();
  if (voiceBar_) voiceBar_->raise();
  toolbar_->raise();
  handle_->raise();
}

void SessionScreen::place() {
  canvas_->setGeometry(rect());
  overlay_->setGeometry(rect());
  fold_->place();
  if (voiceBar_ && voiceBar_->isVisible()) {
    const int w = std::min(width() - 32, std::max(560, voiceBar_->sizeHint().width()));
    const int h = voiceBar_->sizeHint().height();
    voiceBar_->setGeometry((width() - w) / 2, height() - h - 16, w, h);
  }
}

void SessionScreen::presentFileSheet() {
  QDialog* sheet = openFileSheet_ ? openFileSheet_(this) : nullptr;
  if (!sheet) {
    model_.fileTransferTarget.set(std::nullopt);
    return;
  }
  // The target stays set while its sheet is open, so that choosing it again later opens a sheet again.
  connect(sheet, &QDialog::finished, this, [this] {
    model_.fileTransferTarget.set(std::nullopt);
    if (isVisible()) canvas_->setFocus(Qt::OtherFocusReason);
  });
}

void SessionScreen::resizeEvent(QResizeEvent*) { place(); }

void SessionScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  place();
  model_.sessionAreaDidAppear();
  canvas_->setFocus(Qt::OtherFocusReason);
}

void SessionScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  model_.sessionAreaDidDisappear();
}

}  // namespace zv::app::client_view::ui
