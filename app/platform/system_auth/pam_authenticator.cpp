#include "app/platform/system_auth/pam_authenticator.hpp"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <QPointer>

#include "app/support/one_shot.hpp"

namespace zv::app::platform {

// What the PAM thread and the main thread share for one check.
struct PamAuthenticator::Attempt {
  support::MainThreadInbox* inbox = nullptr;
  QPointer<QObject> context;  // read on the main thread only
  SystemAuthConversation conversation;

  std::mutex mutex;
  std::condition_variable answered;
  bool cancelled = false;
  bool hasAnswer = false;
  std::optional<QByteArray> answer;

  void give(std::optional<QByteArray> value) {
    {
      std::lock_guard lock(mutex);
      if (hasAnswer) return;
      hasAnswer = true;
      answer = std::move(value);
    }
    answered.notify_all();
  }
  void cancel() {
    {
      std::lock_guard lock(mutex);
      cancelled = true;
    }
    answered.notify_all();
  }
};

namespace {

using Kind = SystemAuthMessage::Kind;

// Answers none when the last holder lets go unanswered (the conversation dropped the reply, or its context went
// away before the question could be shown).
struct ReplyOnce {
  explicit ReplyOnce(std::shared_ptr<PamAuthenticator::Attempt> a) : attempt(std::move(a)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() { attempt->give(std::nullopt); }
  std::shared_ptr<PamAuthenticator::Attempt> attempt;
};

void wipe(QByteArray& bytes) {
  if (!bytes.isEmpty()) explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  bytes.clear();
}

// PAM's text as we show it: at most a line's worth, decoded leniently.
QString messageText(const char* text) {
  if (!text) return {};
  return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, 512))).trimmed();
}

// Shows one message on the main thread and waits for its answer (or cancellation).
std::optional<QByteArray> ask(const std::shared_ptr<PamAuthenticator::Attempt>& attempt, SystemAuthMessage message) {
  {
    std::lock_guard lock(attempt->mutex);
    if (attempt->cancelled) return std::nullopt;
    attempt->hasAnswer = false;
    attempt->answer.reset();
  }
  auto once = std::make_shared<ReplyOnce>(attempt);
  attempt->inbox->post([attempt, once = std::move(once), message = std::move(message)]() mutable {
    if (!attempt->context || !attempt->conversation) return;  // dropping once answers none
    attempt->conversation(message, [once](std::optional<QString> reply) {
      if (!reply) {
        once->attempt->give(std::nullopt);
        return;
      }
      QByteArray bytes = reply->toUtf8();
      reply->fill(QChar(0));
      once->attempt->give(std::move(bytes));
    });
  });
  std::unique_lock lock(attempt->mutex);
  attempt->answered.wait(lock, [&] { return attempt->hasAnswer || attempt->cancelled; });
  if (attempt->cancelled) {
    if (attempt->answer) wipe(*attempt->answer);
    return std::nullopt;
  }
  return std::exchange(attempt->answer, std::nullopt);
}

int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  auto& attempt = *static_cast<std::shared_ptr<PamAuthenticator::Attempt>*>(data);
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  const auto fail = [&] {
    for (int j = 0; j < count; ++j) {
      if (replies[j].resp) {
        explicit_bzero(replies[j].resp, strlen(replies[j].resp));
        free(replies[j].resp);
      }
    }
    free(replies);
    return PAM_CONV_ERR;
  };
  for (int i = 0; i < count; ++i) {
    const pam_message* m = messages[i];
    Kind kind = Kind::info;
    switch (m->msg_style) {
      case PAM_PROMPT_ECHO_OFF: kind = Kind::secret; break;
      case PAM_PROMPT_ECHO_ON: kind = Kind::visible; break;
      case PAM_ERROR_MSG: kind = Kind::error; break;
      case PAM_TEXT_INFO: kind = Kind::info; break;
      default: return fail();
    }
    std::optional<QByteArray> answer = ask(attempt, {kind, messageText(m->msg)});
    if (kind == Kind::info || kind == Kind::error) {
      if (answer) wipe(*answer);
      std::lock_guard lock(attempt->mutex);
      if (attempt->cancelled) return fail();
      continue;
    }
    if (!answer) return fail();
    replies[i].resp = strndup(answer->constData(), static_cast<std::size_t>(answer->size()));
    wipe(*answer);
    if (!replies[i].resp) return fail();
  }
  *responses = replies;
  return PAM_SUCCESS;
}

bool runPam(const QByteArray& service, const QByteArray& user, std::shared_ptr<PamAuthenticator::Attempt> attempt) {
  pam_conv conversation{&converse, &attempt};
  pam_handle_t* handle = nullptr;
  if (pam_start(service.constData(), user.constData(), &conversation, &handle) != PAM_SUCCESS) return false;
  int status = pam_authenticate(handle, 0);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, 0);
  pam_end(handle, status);
  return status == PAM_SUCCESS;
}

}  // namespace

QString currentUserName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return {};
  return QString::fromLocal8Bit(found->pw_name);
}

PamAuthenticator::PamAuthenticator(QString service, QString user)
    : service_(std::move(service)), user_(user.isEmpty() ? currentUserName() : std::move(user)) {}

PamAuthenticator::~PamAuthenticator() { finishThread(); }

void PamAuthenticator::finishThread() {
  if (attempt_) attempt_->cancel();
  if (thread_.joinable()) thread_.join();
  attempt_.reset();
}

QCoro::Task<bool> PamAuthenticator::authenticate(QObject* context, SystemAuthConversation conversation) {
  if (!canAuthenticate()) co_return false;
  finishThread();
  auto attempt = std::make_shared<Attempt>();
  attempt->inbox = &inbox_;
  attempt->context = context;
  attempt->conversation = std::move(conversation);
  attempt_ = attempt;
  auto done = std::make_shared<support::Promise<bool>>();
  support::Future<bool> result = done->future();
  thread_ = std::thread([this, attempt, done, service = service_.toUtf8(), user = user_.toUtf8()]() mutable {
    const bool ok = runPam(service, user, attempt);
    inbox_.post([done = std::move(done), ok] { done->resolve(ok); });
  });
  const std::optional<bool> ok = co_await result;
  co_return ok.value_or(false);
}

}  // namespace zv::app::platform
