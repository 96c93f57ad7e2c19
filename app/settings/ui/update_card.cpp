#include "app/settings/ui/update_card.hpp"

#include <QProgressBar>
#include <QVBoxLayout>

#include "app/settings/settings_texts.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/ui_kit/fonts.hpp"
#include "app/ui_kit/symbol_view.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::settings::ui {
namespace {

using ui_kit::QXLabel;
using ui_kit::QXTheme;
using ui_kit::Surface;

const QColor kGreen = QColor(52, 199, 89);
const QColor kOrange = QColor(255, 149, 0);

// A small spinner: the kit's busy button without a surface or a title; name is what it waits for, its tool tip
// and so its accessible name.
ui_kit::QXFilledButton* spinner(const QString& name, QWidget* parent) {
  auto* s = new ui_kit::QXFilledButton(QString(), parent);
  s->setObjectName(QStringLiteral("updateSpinner"));
  s->setToolTip(name);
  s->setEnabled(false);
  s->setBusyText(QString());
  s->setBusy(true);
  s->setContentColor(QXTheme::labelSecondary());
  return s;
}

ui_kit::QXCard* box(QWidget* parent, const QColor& fill, std::optional<QColor> outline = std::nullopt) {
  auto* card = new ui_kit::QXCard({.fill = Surface::colour(fill),
                                   .outline = outline.value_or(Qt::transparent),
                                   .outlineWidth = outline ? 1.0 : 0.0,
                                   .cornerRadius = 8},
                                  parent);
  card->setObjectName(QStringLiteral("updateBody"));
  return card;
}

QHBoxLayout* boxRow(QWidget* box, int vertical) {
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, vertical, 12, vertical);
  row->setSpacing(8);
  return row;
}

QXLabel* bodyText(const QString& text, qreal size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
  auto* label = new QXLabel(text, size, weight, colour, parent);
  label->setObjectName(QStringLiteral("updateBodyText"));
  label->setWordWrap(true);
  return label;
}

}  // namespace

UpdateCard::UpdateCard(UpdateSource& updates, QWidget* parent) : QWidget(parent), updates_(updates) {
  setObjectName(QStringLiteral("updateCard"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  header_ = new QHBoxLayout;
  header_->setSpacing(12);
  auto* words = new QVBoxLayout;
  words->setSpacing(3);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  titleRow->addWidget(titleLabel(texts::updateTitle(), this));
  auto* badge = new ui_kit::QXFilledButton(updates_.versionLabel(), this);
  badge->setObjectName(QStringLiteral("versionBadge"));
  badge->setFont(ui_kit::uiMonospacedFont(11.5, QFont::Medium));
  badge->setContentColor(QXTheme::srgb(0.35, 0.35, 0.35));
  badge->setSurface({.fill = Surface::colour(QColor::fromRgbF(0, 0, 0, 0.05)), .cornerRadius = 100});
  badge->setInsets(8, 2);
  badge->setFocusPolicy(Qt::NoFocus);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  titleRow->addWidget(badge);
  titleRow->addStretch();
  words->addLayout(titleRow);
  words->addWidget(captionLabel(texts::updateCaption(), this));
  header_->addLayout(words, 1);
  column_->addLayout(header_);

  const auto redraw = [this](const auto&) {
    showView(updateCardView(updates_.state().get(), updates_.latestAvailable().get().has_value(), updates_.route()));
  };
  updates_.state().observe(this, redraw);
  updates_.latestAvailable().observe(this, redraw);
  redraw(0);
}

void UpdateCard::showView(const UpdateCardView& view) {
  retire(trailing_);
  trailing_ = trailingControl(view);
  if (trailing_) {
    header_->addWidget(trailing_, 0, Qt::AlignVCenter);
    trailing_->show();
  }
  retire(body_);
  body_ = body(view);
  if (body_) {
    column_->addWidget(body_);
    body_->show();
  }
}

QWidget* UpdateCard::trailingControl(const UpdateCardView& view) {
  switch (view.header) {
    case UpdateHeaderControl::cancelDownloadButton: {
      auto* b = smallButton(texts::cancelDownload(), QStringLiteral("cancelDownloadButton"), this);
      connect(b, &QAbstractButton::clicked, this, [this] { updates_.cancelDownload(); });
      return b;
    }
    case UpdateHeaderControl::spinner: return spinner(view.text, this);
    case UpdateHeaderControl::checkingRow: {
      auto* row = new QWidget(this);
      row->setObjectName(QStringLiteral("checkingRow"));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(6);
      layout->addWidget(spinner(texts::checking(), row));
      layout->addWidget(new QXLabel(texts::checking(), 12, QFont::Normal, QXTheme::labelSecondary(), row));
      return row;
    }
    case UpdateHeaderControl::none: return nullptr;
    case UpdateHeaderControl::checkButton: break;
  }
  auto* b = smallButton(texts::checkForUpdates(), QStringLiteral("checkForUpdatesButton"), this);
  connect(b, &QAbstractButton::clicked, this, [this] { updates_.checkForUpdates(false); });
  return b;
}

QWidget* UpdateCard::body(const UpdateCardView& view) {
  const QColor brand = QXTheme::brandBlue();
  switch (view.body) {
    case UpdateBodyKind::none: return nullptr;
    case UpdateBodyKind::noUpdateService: {
      auto* b = box(this, QColor::fromRgbF(0, 0, 0, 0.03));
      auto* row = boxRow(b, 12);
      row->addWidget(new ui_kit::QXSymbolView(QStringLiteral("info.circle"), 14, QXTheme::labelSecondary(), b), 0,
                     Qt::AlignTop);
      row->addWidget(bodyText(view.text, 12, QFont::Normal, QXTheme::srgb(0.22, 0.22, 0.22), b), 1);
      return b;
    }
    case UpdateBodyKind::upToDate: {
      auto* b = box(this, QXTheme::withOpacity(kGreen, 0.08));
      auto* row = boxRow(b, 8);
      row->setSpacing(6);
      row->addWidget(new ui_kit::QXSymbolView(QStringLiteral("checkmark.circle.fill"), 14, kGreen, b));
      row->addWidget(bodyText(view.text, 12.5, QFont::Medium, QXTheme::srgb(0.25, 0.25, 0.25), b), 1);
      return b;
    }
    case UpdateBodyKind::offer: {
      auto* b = box(this, QXTheme::withOpacity(brand, 0.07), QXTheme::withOpacity(brand, 0.2));
      auto* column = new QVBoxLayout(b);
      column->setContentsMargins(12, 12, 12, 12);
      column->setSpacing(8);
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(new ui_kit::QXSymbolView(QStringLiteral("arrow.down.circle.fill"), 16, brand, b));
      row->addWidget(bodyText(view.text, 13, QFont::DemiBold, QXTheme::srgb(0.12, 0.12, 0.12), b));
      if (!view.sizeLabel.isEmpty()) {
        auto* size = new QXLabel(view.sizeLabel, 11, QFont::Normal, QXTheme::labelSecondary(), b);
        size->setFont(ui_kit::uiMonospacedFont(11));
        size->setObjectName(QStringLiteral("updateSize"));
        row->addWidget(size);
      }
      row->addStretch();
      if (view.packageHint.isEmpty()) {
        auto* now = smallButton(texts::updateNow(), QStringLiteral("updateNowButton"), b, true);
        connect(now, &QAbstractButton::clicked, this, [this] { updates_.startUpdate(); });
        row->addWidget(now);
      } else if (!view.packageLink.isEmpty()) {
        auto* open = smallButton(texts::openPackage(), QStringLiteral("openPackageButton"), b, true);
        open->setToolTip(view.packageLink.toDisplayString());
        connect(open, &QAbstractButton::clicked, this, [this] { updates_.openPackage(); });
        row->addWidget(open);
      }
      column->addLayout(row);
      if (!view.packageHint.isEmpty()) {
        auto* hint = bodyText(view.packageHint, 12, QFont::Normal, QXTheme::srgb(0.22, 0.22, 0.22), b);
        hint->setObjectName(QStringLiteral("packageHint"));
        column->addWidget(hint);
      }
      if (!view.notes.isEmpty()) {
        auto* notes = captionLabel(view.notes, b);
        notes->setObjectName(QStringLiteral("updateNotes"));
        column->addWidget(notes);
      }
      return b;
    }
    case UpdateBodyKind::downloading: {
      auto* b = box(this, QColor::fromRgbF(0, 0, 0, 0.03));
      auto* column = new QVBoxLayout(b);
      column->setContentsMargins(12, 12, 12, 12);
      column->setSpacing(6);
      auto* row = new QHBoxLayout;
      row->addWidget(bodyText(view.text, 12.5, QFont::Medium, QXTheme::srgb(0.18, 0.18, 0.18), b), 1);
      auto* progress = new QXLabel(view.progressText, 11.5, QFont::Normal, QXTheme::labelSecondary(), b);
      progress->setFont(ui_kit::uiMonospacedFont(11.5));
      progress->setObjectName(QStringLiteral("downloadProgressText"));
      row->addWidget(progress);
      column->addLayout(row);
      auto* bar = new QProgressBar(b);
      bar->setObjectName(QStringLiteral("downloadProgressBar"));
      bar->setAccessibleName(view.text);
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(view.progress * 1000));
      bar->setTextVisible(false);
      bar->setFixedHeight(6);
      bar->setStyleSheet(QStringLiteral("QProgressBar{background:rgba(0,0,0,20);border:none;border-radius:3px}"
                                        "QProgressBar::chunk{background:%1;border-radius:3px}")
                             .arg(brand.name()));
      column->addWidget(bar);
      return b;
    }
    case UpdateBodyKind::verifying:
    case UpdateBodyKind::installing: {
      const bool verifying = view.body == UpdateBodyKind::verifying;
      auto* b = box(this, verifying ? QColor::fromRgbF(0, 0, 0, 0.03) : QXTheme::withOpacity(brand, 0.07));
      auto* row = boxRow(b, 12);
      row->addWidget(spinner(view.text, b));
      row->addWidget(verifying ? bodyText(view.text, 12.5, QFont::Normal, QXTheme::labelSecondary(), b)
                               : bodyText(view.text, 12.5, QFont::Medium, brand, b),
                     1);
      return b;
    }
    case UpdateBodyKind::openedInstaller: {
      auto* b = box(this, QXTheme::withOpacity(kGreen, 0.08));
      auto* row = boxRow(b, 12);
      row->addWidget(new ui_kit::QXSymbolView(QStringLiteral("checkmark.circle.fill"), 14, kGreen, b), 0, Qt::AlignTop);
      row->addWidget(bodyText(view.text, 12, QFont::Normal, QXTheme::srgb(0.22, 0.22, 0.22), b), 1);
      return b;
    }
    case UpdateBodyKind::failed: {
      auto* b = box(this, QXTheme::withOpacity(kOrange, 0.08));
      auto* row = boxRow(b, 12);
      row->addWidget(new ui_kit::QXSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, kOrange, b));
      row->addWidget(bodyText(view.text, 12, QFont::Normal, kOrange, b), 1);
      if (view.showRetry) {
        auto* retry = smallButton(texts::retryDownload(), QStringLiteral("retryDownloadButton"), b);
        connect(retry, &QAbstractButton::clicked, this, [this] { updates_.startUpdate(); });
        row->addWidget(retry);
      }
      return b;
    }
  }
  return nullptr;
}

}  // namespace zv::app::settings::ui
