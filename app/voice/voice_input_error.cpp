#include "app/voice/voice_input_error.hpp"

#include "app/voice/voice_texts.hpp"

namespace zv::app::voice {

QString errorDescription(ZVVoiceInputError error) { return texts::errorText(error); }

QString errorDescription(const VoiceError& error, const QString& fallback) {
  if (const auto* known = std::get_if<ZVVoiceInputError>(&error)) return errorDescription(*known);
  return fallback;
}

bool isCancelled(const VoiceError& error) { return std::holds_alternative<Cancelled>(error); }

void CancelToken::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  if (auto abort = std::exchange(abort_, nullptr); abort && *abort) (*abort)();
}

std::shared_ptr<void> CancelToken::onCancel(std::function<void()> abort) {
  if (cancelled_) {
    abort();
    return nullptr;
  }
  abort_ = std::make_shared<std::function<void()>>(std::move(abort));
  // The guard clears the hook when the wait it belongs to is over, unless a newer wait replaced it.
  std::weak_ptr<std::function<void()>> mine = abort_;
  return std::shared_ptr<void>(nullptr, [this, mine](void*) {
    if (auto hook = mine.lock(); hook && hook == abort_) abort_ = nullptr;
  });
}

}  // namespace zv::app::voice
