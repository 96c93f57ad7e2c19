#include "app/client_lock/ui/system_auth_dialog.hpp"

#include <memory>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/client_lock/client_lock_texts.hpp"
#include "app/ui_kit/label.hpp"
#include "app/ui_kit/theme.hpp"

namespace zv::app::client_lock::ui {
namespace {

using platform::SystemAuthMessage;
using ui_kit::QXLabel;
using ui_kit::QXTheme;

void ask(QWidget* parent, const SystemAuthMessage& message, const QString& notes,
         std::function<void(std::optional<QString>)> reply) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("systemAuthDialog"));
  dialog->setWindowTitle(texts::systemCheckTitle());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(12);
  column->addWidget(new QXLabel(texts::systemCheckTitle(), 15, QFont::DemiBold, QXTheme::labelPrimary(), dialog));
  if (!notes.isEmpty()) {
    auto* note = new QXLabel(texts::systemCheckMessage(notes), 12, QFont::Normal, QXTheme::systemRed(), dialog);
    note->setObjectName(QStringLiteral("systemAuthNotes"));
    note->setWordWrap(true);
    column->addWidget(note);
  }
  const QString asked = texts::systemCheckMessage(message.text);
  auto* prompt = new QXLabel(asked, 13, QFont::Normal, QXTheme::labelSecondary(), dialog);
  prompt->setObjectName(QStringLiteral("systemAuthPrompt"));
  prompt->setWordWrap(true);
  column->addWidget(prompt);
  auto* entry = new QLineEdit(dialog);
  entry->setObjectName(QStringLiteral("systemAuthEntry"));
  entry->setAccessibleName(asked.isEmpty() ? texts::systemCheckTitle() : asked);
  entry->setMinimumWidth(240);
  if (message.kind == SystemAuthMessage::Kind::secret) entry->setEchoMode(QLineEdit::Password);
  column->addWidget(entry);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(texts::okButton());
  ok->setObjectName(QStringLiteral("systemAuthOk"));
  ok->setAccessibleName(texts::okButton());
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setText(texts::cancelButton());
  cancel->setObjectName(QStringLiteral("systemAuthCancel"));
  cancel->setAccessibleName(texts::cancelButton());
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // The reply lives in the connection: a dialog destroyed unanswered drops it, which cancels.
  QObject::connect(dialog, &QDialog::finished, dialog, [entry, reply = std::move(reply)](int result) {
    if (result != QDialog::Accepted) {
      reply(std::nullopt);
      return;
    }
    QString answer = entry->text();
    entry->clear();
    reply(std::move(answer));
  });
  dialog->open();
  entry->setFocus();
}

}  // namespace

platform::SystemAuthConversation dialogConversation(QWidget* parent) {
  auto notes = std::make_shared<QString>();
  QPointer<QWidget> window(parent);
  return [window, notes](const SystemAuthMessage& message, std::function<void(std::optional<QString>)> reply) {
    const bool question = message.kind == SystemAuthMessage::Kind::secret ||
                          message.kind == SystemAuthMessage::Kind::visible;
    if (!question) {
      if (!message.text.isEmpty()) *notes += (notes->isEmpty() ? QString() : QStringLiteral("\n")) + message.text;
      reply(std::nullopt);
      return;
    }
    if (!window) {
      reply(std::nullopt);
      return;
    }
    ask(window, message, std::exchange(*notes, QString()), std::move(reply));
  };
}

}  // namespace zv::app::client_lock::ui
