#pragma once
// The system's own check that the person at the keyboard is the user this program runs as (the account's login
// password, or whatever else the system asks for), for unlocking the client without its own password.
//
// The system leads the exchange: it asks questions (a secret, a visible answer) and tells things (a note, an
// error), and the caller's conversation shows each one and answers. Everything the caller sees happens on the
// main thread; the check itself runs elsewhere, so that a slow system never holds the windows up.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace zv::app::platform {

struct SystemAuthMessage {
  enum class Kind { secret, visible, info, error };
  Kind kind = Kind::secret;
  QString text;  // from the system: shown as plain text only
};

// Shows one message on the main thread. Questions (secret, visible) are answered through reply exactly once,
// with none when the user cancels; notes and errors are answered with none at once. A conversation that is
// destroyed unanswered counts as cancelled.
using SystemAuthConversation =
    std::function<void(const SystemAuthMessage& message, std::function<void(std::optional<QString>)> reply)>;

class SystemAuthenticator {
 public:
  virtual ~SystemAuthenticator() = default;
  // Whether the system can check the user at all here (it knows who the user is).
  virtual bool canAuthenticate() const = 0;
  // True when the system accepted the user; false when it refused, the user cancelled, or it could not ask.
  // The conversation runs in context's thread (the main thread) and is not called once context is gone.
  virtual QCoro::Task<bool> authenticate(QObject* context, SystemAuthConversation conversation) = 0;
};

}  // namespace zv::app::platform
