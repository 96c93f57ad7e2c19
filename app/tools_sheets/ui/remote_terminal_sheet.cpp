#include "app/tools_sheets/ui/remote_terminal_sheet.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/tools_sheets/remote_tools_texts.hpp"
#include "app/tools_sheets/ui/filled.hpp"
#include "app/tools_sheets/ui/sheet_colours.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::tools_sheets::ui {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

namespace {

const QColor kCyan = QColor::fromRgb(50, 173, 230);

// A monospaced text the user can select and copy.
QXLabel* streamText(const QString& text, const QColor& colour, const char* name, QWidget* parent) {
  auto* label = new QXLabel(text, 12, QFont::Normal, colour, parent);
  label->setObjectName(QLatin1String(name));
  label->setFont(ui_kit::uiMonospacedFont(12));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// One command: the header row (folder and " %", the command, the exit code unless 0, the duration), then the
// output and the error streams that are not empty.
QWidget* blockView(const TermBlock& block, QWidget* parent) {
  auto* view = new QWidget(parent);
  view->setObjectName(QStringLiteral("termBlock"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  const auto mono = [&](const QString& text, const QColor& colour, QFont::Weight weight, const char* name) {
    auto* label = new QXLabel(text, 12, weight, colour, view);
    label->setObjectName(QLatin1String(name));
    label->setFont(ui_kit::uiMonospacedFont(12, weight));
    return label;
  };
  header->addWidget(mono(shownFolder(block.promptCwd) + QStringLiteral(" %"), systemGreen(), QFont::Normal, "blockPrompt"));
  header->addWidget(mono(block.command, Qt::white, QFont::Bold, "blockCommand"));
  header->addStretch(1);
  if (const auto code = exitCodeText(block.exitCode)) header->addWidget(mono(*code, systemOrange(), QFont::Normal, "blockExit"));
  header->addWidget(mono(texts::durationLabel(block.durationMs), QXTheme::systemGray(), QFont::Normal, "blockDuration"));
  column->addLayout(header);
  if (!block.stdoutText.isEmpty()) {
    column->addWidget(streamText(block.stdoutText, QColor::fromRgbF(0.92, 0.92, 0.92), "blockStdout", view));
  }
  if (!block.stderrText.isEmpty()) column->addWidget(streamText(block.stderrText, systemOrange(), "blockStderr", view));
  return view;
}

}  // namespace

RemoteTerminalSheet::RemoteTerminalSheet(RemoteTerminalModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("remoteTerminalSheet"));
  setWindowTitle(texts::terminalTitle());
  setWindowModality(Qt::WindowModal);
  setMinimumSize(660, 450);
  resize(760, 540);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeToolbar());
  column->addWidget(makeQuickBar());
  column->addWidget(makeHistory(), 1);
  column->addWidget(makeInputRow());

  model.history.observe(this, [this](const auto& blocks) { showHistory(blocks); });
  model.currentCwd.observe(this, [this](const auto&) { status_->setText(model_.statusLine()); });
  model.isRunning.observe(this, [this](bool running) { showRunning(running); });
  model.canRun.observe(this, [this](bool can) { run_->setEnabled(can); });
  model.commandInput.observe(this, [this](const QString& text) {
    if (input_->text() != text) input_->setText(text);
  });
  showRunning(model.isRunning.get());
  run_->setEnabled(model.canRun.get());
  showHistory(model.history.get());
}

void RemoteTerminalSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Typing goes to the command field from the start, and Return there runs the command; with the keyboard on
  // "完成" instead, desktops whose buttons press on Return would close the sheet.
  input_->setFocus(Qt::OtherFocusReason);
}

QWidget* RemoteTerminalSheet::makeToolbar() {
  auto* bar = new Filled(QXTheme::pageBg(), this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  const auto textButton = [bar](const QString& text, const char* name) {
    auto* b = new QXFilledButton(text, bar);
    b->setObjectName(QLatin1String(name));
    b->setFont(ui_kit::uiFont(13));
    b->setContentColor(QXTheme::brandBlue());
    b->setInsets(6, 4);
    return b;
  };
  auto* done = textButton(texts::doneButton(), "doneButton");
  connect(done, &QXFilledButton::clicked, this, &QDialog::accept);
  auto* clear = textButton(texts::clearButton(), "clearButton");
  connect(clear, &QXFilledButton::clicked, this, [this] { model_.clearHistory(); });
  auto* title = new QXLabel(texts::terminalTitle(), 13, QFont::DemiBold, QXTheme::labelPrimary(), bar);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setAlignment(Qt::AlignCenter);
  row->addWidget(done);
  row->addWidget(title, 1);
  row->addWidget(clear);
  return bar;
}

QWidget* RemoteTerminalSheet::makeQuickBar() {
  auto* area = new QScrollArea(this);
  area->setObjectName(QStringLiteral("quickCommands"));
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  auto* strip = new Filled(QXTheme::srgb(0.09, 0.10, 0.13), area);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(8);
  for (std::size_t i = 0; i < quickCommands().size(); ++i) {
    auto* b = new QXFilledButton(quickCommands()[i].title, strip);
    b->setObjectName(QStringLiteral("quickCommand%1").arg(i));
    b->setFont(ui_kit::uiFont(11.5, QFont::DemiBold));
    b->setSurface({.fill = Surface::colour(QColor::fromRgbF(1, 1, 1, 0.10)), .cornerRadius = 100});
    b->setContentColor(kCyan);
    b->setInsets(10, 5);
    b->setToolTip(quickCommands()[i].command);
    connect(b, &QXFilledButton::clicked, this, [this, i] {
      model_.runQuickCommand(i);
      // The next command is typed, not clicked: the keyboard never stays on a button that is now off.
      input_->setFocus(Qt::OtherFocusReason);
    });
    quick_.push_back(b);
    row->addWidget(b);
  }
  row->addStretch(1);
  area->setWidget(strip);
  area->setFixedHeight(strip->sizeHint().height());
  return area;
}

QWidget* RemoteTerminalSheet::makeHistory() {
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("history"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new Filled(QXTheme::srgb(0.05, 0.06, 0.08), scroll_);
  blocks_ = new QVBoxLayout(page);
  blocks_->setContentsMargins(14, 14, 14, 14);
  blocks_->setSpacing(12);
  status_ = new QXLabel(model_.statusLine(), 11, QFont::Normal, QXTheme::withOpacity(systemGreen(), 0.85), page);
  status_->setObjectName(QStringLiteral("statusLine"));
  status_->setFont(ui_kit::uiMonospacedFont(11));
  status_->setWordWrap(true);
  blocks_->addWidget(status_);
  blocks_->addStretch(1);
  scroll_->setWidget(page);
  return scroll_;
}

QWidget* RemoteTerminalSheet::makeInputRow() {
  auto* band = new Filled(QXTheme::srgb(0.11, 0.12, 0.16), this);
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(10);
  auto* prompt = new QXLabel(QStringLiteral("%"), 14, QFont::Bold, systemGreen(), band);
  prompt->setFont(ui_kit::uiMonospacedFont(14, QFont::Bold));
  input_ = new QLineEdit(band);
  input_->setObjectName(QStringLiteral("commandInput"));
  input_->setPlaceholderText(texts::commandPlaceholder());
  input_->setAccessibleName(texts::commandPlaceholder());
  input_->setFrame(false);
  input_->setFont(ui_kit::uiMonospacedFont(13));
  input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.commandInput.set(text); });
  connect(input_, &QLineEdit::returnPressed, this, [this] { model_.runCommand(); });
  run_ = new QXFilledButton(texts::runButton(), band);
  run_->setObjectName(QStringLiteral("runButton"));
  run_->setFont(ui_kit::uiFont(13, QFont::DemiBold));
  run_->setSurface({.fill = Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
  run_->setContentColor(Qt::white);
  run_->setInsets(12, 5);
  run_->setSpinnerSize(14);
  connect(run_, &QXFilledButton::clicked, this, [this] { model_.runCommand(); });
  row->addWidget(prompt);
  row->addWidget(input_, 1);
  row->addWidget(run_);
  return band;
}

void RemoteTerminalSheet::showHistory(const std::vector<TermBlock>& blocks) {
  // Blocks are only appended, or all cleared at once.
  if (blocks.size() < shownBlocks_) {
    while (blocks_->count() > 2) {
      QLayoutItem* item = blocks_->takeAt(1);
      delete item->widget();
      delete item;
    }
    shownBlocks_ = 0;
  }
  for (; shownBlocks_ < blocks.size(); ++shownBlocks_) {
    blocks_->insertWidget(blocks_->count() - 1, blockView(blocks[shownBlocks_], blocks_->parentWidget()));
  }
  if (blocks.empty()) return;
  // Once the new block is laid out, its bottom edge comes into view.
  QTimer::singleShot(0, scroll_, [bar = scroll_->verticalScrollBar()] { bar->setValue(bar->maximum()); });
}

void RemoteTerminalSheet::showRunning(bool running) {
  for (auto* b : quick_) b->setEnabled(!running);
  run_->setBusy(running);
}

}  // namespace zv::app::tools_sheets::ui
