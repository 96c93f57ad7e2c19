#pragma once
// The system check's questions as dialogs over a window: each question (the system's own text, shown as plain
// text, with a hidden or a visible entry) in a small modal dialog whose OK answers and whose cancel (or closing)
// cancels; the system's notes and errors wait above the next question. A dialog that goes away unanswered (its
// window closed) counts as cancelled.
#include <QWidget>

#include "app/platform/system_auth/system_authenticator.hpp"

namespace zv::app::client_lock::ui {

platform::SystemAuthConversation dialogConversation(QWidget* parent);

}  // namespace zv::app::client_lock::ui
