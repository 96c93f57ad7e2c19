#include "app/tools_sheets/ui/remote_files_sheet.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/support/list_model.hpp"
#include "app/tools_sheets/remote_files_texts.hpp"
#include "app/tools_sheets/ui/filled.hpp"
#include "app/tools_sheets/ui/remote_file_row_delegate.hpp"
#include "app/tools_sheets/ui/sheet_colours.hpp"
#include "app/ui_kit/filled_button.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/list_rows_accessible.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::tools_sheets::ui {

using ui_kit::QXFilledButton;
using ui_kit::QXLabel;
using ui_kit::QXSymbolView;
using ui_kit::QXTheme;
using ui_kit::Surface;

// A one-line text cut in the middle when it does not fit (long folder paths).
class ElidedLabel : public QWidget {
 public:
  explicit ElidedLabel(QWidget* parent) : QWidget(parent) {
    setFont(ui_kit::uiFont(12, QFont::Medium));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumHeight(fontMetrics().height());
  }
  void setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
  }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QXTheme::labelSecondary());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
  }

 private:
  QString text_;
};

// The one banner: progress (caption, percentage, bar), error (mark, message, close) or status (check, message).
class BannerView : public Filled {
 public:
  BannerView(RemoteFileTransferModel& model, QWidget* parent) : Filled(Qt::transparent, parent) {
    setObjectName(QStringLiteral("banner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    symbol_ = new QXSymbolView(QString(), 13, Qt::black, this);
    text_ = new QXLabel(QString(), 11.5, QFont::Normal, QXTheme::labelPrimary(), this);
    text_->setObjectName(QStringLiteral("bannerText"));
    text_->setWordWrap(true);
    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("bannerPercent"));
    percent_->setFont(ui_kit::uiMonospacedFont(11.5, QFont::Bold));
    percent_->setStyleSheet(QStringLiteral("color: %1").arg(QXTheme::brandBlue().name()));
    close_ = new QXFilledButton(QString(), this);
    close_->setObjectName(QStringLiteral("dismissErrorButton"));
    close_->setSymbol(QStringLiteral("xmark.circle.fill"), 14);
    close_->setContentColor(QXTheme::labelSecondary());
    close_->setInsets(0, 0);
    close_->setToolTip(texts::dismissErrorHelp());
    connect(close_, &QXFilledButton::clicked, this, [&model] { model.clearError(); });
    line->addWidget(symbol_);
    line->addWidget(text_, 1);
    line->addWidget(percent_);
    line->addWidget(close_);
    column->addLayout(line);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bannerProgress"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 2px; background: %1; }"
                                       "QProgressBar::chunk { border-radius: 2px; background: %2; }")
                            .arg(QXTheme::withOpacity(QXTheme::brandBlue(), 0.15).name(QColor::HexArgb),
                                 QXTheme::brandBlue().name()));
    column->addWidget(bar_);
    model.banner.observe(this, [this](const Banner& b) { showBanner(b); });
    showBanner(model.banner.get());
  }

 private:
  void showBanner(const Banner& banner) {
    setVisible(banner.kind != Banner::Kind::none);
    const bool progress = banner.kind == Banner::Kind::progress;
    const bool error = banner.kind == Banner::Kind::error;
    symbol_->setVisible(!progress);
    percent_->setVisible(progress);
    bar_->setVisible(progress);
    close_->setVisible(error);
    text_->setText(banner.text);
    setAccessibleName(banner.text);
    bar_->setAccessibleName(banner.text);
    if (progress) {
      setFill(QXTheme::withOpacity(QXTheme::brandBlue(), 0.07));
      text_->setColour(QXTheme::labelPrimary());
      percent_->setText(percentText(banner.fraction));
      bar_->setValue(static_cast<int>(std::lround(std::clamp(banner.fraction, 0.0, 1.0) * 1000)));
    } else if (error) {
      setFill(QXTheme::withOpacity(QXTheme::systemRed(), 0.08));
      symbol_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
      symbol_->setColour(systemOrange());
      text_->setColour(QXTheme::systemRed());
    } else {
      setFill(QXTheme::withOpacity(systemGreen(), 0.08));
      symbol_->setSymbol(QStringLiteral("checkmark.circle.fill"));
      symbol_->setColour(systemGreen());
      text_->setColour(QXTheme::labelSecondary());
    }
  }

  QXSymbolView* symbol_;
  QXLabel* text_;
  QLabel* percent_;
  QXFilledButton* close_;
  QProgressBar* bar_;
};

namespace {

// A borderless button showing a symbol alone, named by its help text.
QXFilledButton* symbolButton(const QString& symbol, const QString& help, const char* name, QWidget* parent) {
  auto* b = new QXFilledButton(QString(), parent);
  b->setObjectName(QLatin1String(name));
  b->setSymbol(symbol, 15);
  b->setContentColor(QXTheme::brandBlue());
  b->setInsets(4, 4);
  b->setToolTip(help);
  return b;
}

// A capsule in a tint at an opacity, with the tint's text.
void capsule(QXFilledButton* b, const QColor& fill, const QColor& content) {
  b->setSurface({.fill = Surface::colour(fill), .cornerRadius = 100});
  b->setContentColor(content);
}

}  // namespace

RemoteFilesSheet::RemoteFilesSheet(RemoteFileTransferModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("remoteFilesSheet"));
  setWindowTitle(texts::sheetTitle());
  setWindowModality(Qt::WindowModal);
  setMinimumSize(640, 460);
  resize(720, 540);
  // The list, the loading and the empty views on one white page; the bars above draw their own fills.
  QPalette page = palette();
  page.setColor(QPalette::Window, Qt::white);
  setPalette(page);
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(makeToolbar());
  column->addWidget(makeHeader());
  banner_ = new BannerView(model, this);
  column->addWidget(banner_);
  column->addWidget(makeBody(), 1);

  model.isLoading.observe(this, [this](bool loading) {
    refresh_->setEnabled(!loading);
    rows_->setBusy(loading);
    list_->viewport()->update();
  });
  model.canWrite.observe(this, [this](bool can) {
    upload_->setEnabled(can);
    newFolder_->setEnabled(can);
  });
  model.currentCwd.observe(this, [this](const QString&) { showShortcuts(); });
  model.folderLabel.observe(this, [this](const QString& text) { folder_->setText(text); });
  model.parentPath.observe(this, [this](const std::optional<QString>& p) { parent_->setVisible(p.has_value()); });
  model.shortcuts.observe(this, [this](const auto&) { showShortcuts(); });
  model.body.observe(this, [this](Body) { showBody(); });
  model.banner.observe(this, [this](const Banner&) { nameBody(); });
  model.showNewFolderPrompt.observe(this, [this](bool shown) { showPrompt(shown); });
  refresh_->setEnabled(!model.isLoading.get());
  upload_->setEnabled(model.canWrite.get());
  newFolder_->setEnabled(model.canWrite.get());
  folder_->setText(model.folderLabel.get());
  parent_->setVisible(model.parentPath.get().has_value());
  showShortcuts();
  showBody();
}

void RemoteFilesSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!started_) {
    started_ = true;
    model_.start();
  }
  focusBody();
}

QWidget* RemoteFilesSheet::makeToolbar() {
  auto* bar = new Filled(QXTheme::pageBg(), this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  auto* done = new QXFilledButton(texts::doneButton(), bar);
  done->setObjectName(QStringLiteral("doneButton"));
  done->setFont(ui_kit::uiFont(13));
  done->setContentColor(QXTheme::brandBlue());
  done->setInsets(6, 4);
  connect(done, &QXFilledButton::clicked, this, &QDialog::accept);
  auto* title = new QXLabel(texts::sheetTitle(), 13, QFont::DemiBold, QXTheme::labelPrimary(), bar);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setAlignment(Qt::AlignCenter);
  upload_ = new QXFilledButton(texts::uploadButton(), bar);
  upload_->setObjectName(QStringLiteral("uploadButton"));
  upload_->setSymbol(QStringLiteral("arrow.up.doc.fill"), 14);
  upload_->setFont(ui_kit::uiFont(13));
  upload_->setContentColor(QXTheme::brandBlue());
  upload_->setInsets(6, 4);
  upload_->setSpacing(5);
  connect(upload_, &QXFilledButton::clicked, this, [this] { model_.chooseFileToUpload(); });
  row->addWidget(done);
  row->addWidget(title, 1);
  row->addWidget(upload_);
  return bar;
}

QWidget* RemoteFilesSheet::makeHeader() {
  auto* header = new Filled(QXTheme::withOpacity(QXTheme::systemGray(), 0.06), this);
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(16, 10, 16, 10);
  column->setSpacing(8);

  auto* scroller = new QScrollArea(header);
  scroller->setObjectName(QStringLiteral("shortcutRow"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  scroller->setStyleSheet(QStringLiteral("background: transparent"));
  auto* strip = new QWidget(scroller);
  chips_ = new QHBoxLayout(strip);
  chips_->setContentsMargins(0, 0, 0, 0);
  chips_->setSpacing(8);
  chips_->addStretch();
  scroller->setWidget(strip);
  scroller->setFixedHeight(30);
  chipRow_ = scroller;
  column->addWidget(scroller);

  auto* path = new QHBoxLayout;
  path->setSpacing(8);
  parent_ = new QXFilledButton(texts::parentButton(), header);
  parent_->setObjectName(QStringLiteral("parentButton"));
  parent_->setSymbol(QStringLiteral("chevron.left"), 11);
  parent_->setFont(ui_kit::uiFont(12, QFont::Medium));
  parent_->setInsets(8, 4);
  parent_->setSpacing(3);
  capsule(parent_, QXTheme::withOpacity(QXTheme::brandBlue(), 0.12), QXTheme::brandBlue());
  connect(parent_, &QXFilledButton::clicked, this, [this] {
    if (const auto p = model_.parentPath.get()) model_.loadFolder(*p);
  });
  folder_ = new ElidedLabel(header);
  folder_->setObjectName(QStringLiteral("folderText"));
  newFolder_ = symbolButton(QStringLiteral("folder.badge.plus"), texts::newFolderHelp(), "newFolderButton", header);
  connect(newFolder_, &QXFilledButton::clicked, this, [this] { model_.askForNewFolder(); });
  refresh_ = symbolButton(QStringLiteral("arrow.clockwise"), texts::refreshHelp(), "refreshButton", header);
  connect(refresh_, &QXFilledButton::clicked, this, [this] { model_.refresh(); });
  path->addWidget(parent_);
  path->addWidget(folder_, 1);
  path->addWidget(newFolder_);
  path->addWidget(refresh_);
  column->addLayout(path);
  return header;
}

QWidget* RemoteFilesSheet::makeBody() {
  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("sheetBody"));

  auto* loading = new QWidget(body_);
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->addStretch();
  auto* spinner = new QProgressBar(loading);
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(120, 4);
  spinner->setAccessibleName(texts::readingFolder());
  loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  loadingText_ = new QXLabel(QString(), 12, QFont::Normal, QXTheme::labelSecondary(), loading);
  loadingText_->setObjectName(QStringLiteral("loadingText"));
  loadingColumn->addWidget(loadingText_, 0, Qt::AlignHCenter);
  loadingColumn->addStretch();
  body_->addWidget(loading);

  list_ = new QListView(body_);
  // A screen reader presses a row as a click does, and a file row's download button as an item of its own.
  const auto entry = [](const QModelIndex& i) {
    return static_cast<const support::ListModel<peer_rpc::RemoteFSItem, QString>*>(i.model())->item(i.row());
  };
  ui_kit::followListShowing(
      list_, {.press = [this, entry](const QModelIndex& i) { model_.openItem(entry(i)); },
              .button = ui_kit::ListRowActions::Button{
                  .name = texts::downloadButton(),
                  .shownIn = [entry](const QModelIndex& i) { return !entry(i).is_dir; },
                  .rect = [this](const QModelIndex& i) {
                    return RemoteFileRowDelegate::downloadButtonRect(list_->visualRect(i)).toAlignedRect();
                  },
                  .enabled = [this] { return !model_.isLoading.get(); },
                  .press = [this, entry](const QModelIndex& i) { model_.downloadFile(entry(i)); }}});
  list_->setObjectName(QStringLiteral("fileList"));
  list_->setAccessibleName(texts::sheetTitle());
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setUniformItemSizes(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  auto* items = new support::ListModel<peer_rpc::RemoteFSItem, QString>(
      model_.items, [](const peer_rpc::RemoteFSItem& i) { return i.path; },
      [](const peer_rpc::RemoteFSItem& i) { return i.name; }, list_);
  list_->setModel(items);
  rows_ = new RemoteFileRowDelegate(list_);
  list_->setItemDelegate(rows_);
  // One click opens or downloads, as a tap does; Return does the same from the keyboard.
  connect(list_, &QListView::clicked, this, [this, items](const QModelIndex& i) { model_.openItem(items->item(i.row())); });
  connect(list_, &QListView::activated, this, [this, items](const QModelIndex& i) {
    model_.openItem(items->item(i.row()));
  });
  body_->addWidget(list_);

  auto* empty = new QWidget(body_);
  empty->setObjectName(QStringLiteral("emptyFolder"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setSpacing(8);
  emptyColumn->addStretch();
  emptyColumn->addWidget(new QXSymbolView(QStringLiteral("folder"), 40, QXTheme::labelSecondary(), empty), 0,
                         Qt::AlignHCenter);
  emptyColumn->addWidget(new QXLabel(texts::emptyFolderTitle(), 17, QFont::DemiBold, QXTheme::labelPrimary(), empty),
                         0, Qt::AlignHCenter);
  auto* description = new QXLabel(texts::emptyFolderDescription(), 12.5, QFont::Normal, QXTheme::labelSecondary(), empty);
  emptyColumn->addWidget(description, 0, Qt::AlignHCenter);
  emptyColumn->addStretch();
  body_->addWidget(empty);

  auto* blank = new QWidget(body_);
  blank->setObjectName(QStringLiteral("blankBody"));
  body_->addWidget(blank);
  return body_;
}

void RemoteFilesSheet::showShortcuts() {
  while (chips_->count() > 1) delete chips_->takeAt(0)->widget();
  const auto& list = model_.shortcuts.get();
  chipRow_->setVisible(!list.empty());
  int at = 0;
  for (const auto& shortcut : list) {
    auto* chip = new QXFilledButton(shortcut.title, chipRow_);
    chip->setObjectName(QStringLiteral("shortcutChip"));
    chip->setSymbol(QStringLiteral("folder"), 12);
    chip->setFont(ui_kit::uiFont(12.5, QFont::Medium));
    chip->setInsets(11, 6);
    chip->setSpacing(5);
    const bool here = shortcut.path == model_.currentCwd.get();
    capsule(chip, QXTheme::withOpacity(here ? QXTheme::brandBlue() : QXTheme::systemGray(), here ? 0.16 : 0.12),
            here ? QXTheme::brandBlue() : QXTheme::labelPrimary());
    connect(chip, &QXFilledButton::clicked, this, [this, path = shortcut.path] { model_.loadFolder(path); });
    chips_->insertWidget(at++, chip);
  }
}

void RemoteFilesSheet::showBody() {
  // The keyboard stays with the body when what the body shows changes.
  const bool focused = body_->hasFocus() || list_->hasFocus();
  const Body body = model_.body.get();
  switch (body) {
    case Body::loading:
      loadingText_->setText(texts::loadingList(model_.deviceTitle()));
      body_->setCurrentIndex(0);
      break;
    case Body::list: body_->setCurrentIndex(1); break;
    case Body::empty: body_->setCurrentIndex(2); break;
    case Body::blank: body_->setCurrentIndex(3); break;
  }
  // Without rows the body itself takes the keyboard and reads what it shows (the error is the banner's).
  body_->setFocusPolicy(body == Body::list ? Qt::NoFocus : Qt::StrongFocus);
  nameBody();
  if (focused) focusBody();
}

void RemoteFilesSheet::nameBody() {
  const Body body = model_.body.get();
  const QString banner = model_.banner.get().text;
  body_->setAccessibleName(body == Body::loading ? loadingText_->text()
                           : body == Body::empty ? texts::emptyFolderTitle()
                           : !banner.isEmpty()   ? banner
                                                 : texts::sheetTitle());
}

void RemoteFilesSheet::focusBody() {
  (model_.body.get() == Body::list ? static_cast<QWidget*>(list_) : body_)->setFocus(Qt::OtherFocusReason);
}

void RemoteFilesSheet::showPrompt(bool shown) {
  if (!shown) {
    if (prompt_) prompt_->close();
    return;
  }
  if (prompt_) return;
  prompt_ = new QDialog(this);
  prompt_->setObjectName(QStringLiteral("newFolderPrompt"));
  prompt_->setWindowTitle(texts::newFolderTitle());
  prompt_->setAttribute(Qt::WA_DeleteOnClose);
  prompt_->setWindowModality(Qt::WindowModal);
  auto* column = new QVBoxLayout(prompt_);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(12);
  column->addWidget(new QXLabel(texts::newFolderTitle(), 14, QFont::DemiBold, QXTheme::labelPrimary(), prompt_));
  auto* edit = new QLineEdit(prompt_);
  edit->setObjectName(QStringLiteral("newFolderName"));
  edit->setPlaceholderText(texts::newFolderPlaceholder());
  edit->setAccessibleName(texts::newFolderPlaceholder());
  edit->setFont(ui_kit::uiFont(13));
  edit->setMinimumWidth(260);
  connect(edit, &QLineEdit::textChanged, prompt_, [this](const QString& t) { model_.newFolderName.set(t); });
  column->addWidget(edit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QXFilledButton(texts::cancelButton(), prompt_);
  cancel->setObjectName(QStringLiteral("cancelNewFolderButton"));
  cancel->setInsets(12, 6);
  cancel->setSurface({.fill = Surface::colour(QXTheme::neutralActionFill()), .cornerRadius = 6});
  cancel->setContentColor(QXTheme::labelPrimary());
  auto* create = new QXFilledButton(texts::createButton(), prompt_);
  create->setObjectName(QStringLiteral("createFolderButton"));
  create->setInsets(12, 6);
  create->setSurface({.fill = Surface::colour(QXTheme::brandBlue()), .cornerRadius = 6});
  create->setContentColor(Qt::white);
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  column->addLayout(buttons);
  connect(cancel, &QXFilledButton::clicked, this, [this] { model_.cancelNewFolder(); });
  connect(create, &QXFilledButton::clicked, this, [this] { model_.confirmNewFolder(); });
  connect(edit, &QLineEdit::returnPressed, this, [this] { model_.confirmNewFolder(); });
  // Closed by hand (Escape, the window's close): a cancel.
  connect(prompt_, &QDialog::finished, this, [this] {
    prompt_ = nullptr;
    if (model_.showNewFolderPrompt.get()) model_.cancelNewFolder();
  });
  prompt_->open();
  edit->setFocus();
}

}  // namespace zv::app::tools_sheets::ui
