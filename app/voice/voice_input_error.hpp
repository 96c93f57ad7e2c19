#pragma once
// How voice input fails: the fourteen cases every voice step ends in, the user's cancellation, and a file that
// could not be read, with the texts shown for them. Cancellation is cooperative: a CancelToken is checked at the
// steps' boundaries and aborts the network wait it is attached to.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <variant>

#include <QString>

namespace zv::app::voice {

enum class ZVVoiceInputError : std::uint8_t {
  missingKey,
  invalidKey,
  invalidEndpoint,
  forbidden,
  rateLimited,
  microphoneDenied,
  capture,
  tooShort,
  missingTranscript,
  recognitionFailed,
  invalidResponse,
  unreachable,
  timedOut,
  // The keychain refused to store a new key; the key stored before is still in place.
  keyStorage,
};

// The calling operation was cancelled; it reports nothing to the user.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
// The platform's error of a file that cannot be opened or read, passed on as its description.
struct FileError {
  QString description;
  bool operator==(const FileError&) const = default;
};
using VoiceError = std::variant<ZVVoiceInputError, Cancelled, FileError>;
template <class T>
using VoiceResult = std::expected<T, VoiceError>;

// The text shown for a case; never empty.
QString errorDescription(ZVVoiceInputError error);
// The case's text, or fallback for any other failure.
QString errorDescription(const VoiceError& error, const QString& fallback);
bool isCancelled(const VoiceError& error);

// One operation's cancellation, shared by its caller (who cancels) and its steps (which check, and attach the
// abort of what they wait for). Main thread.
class CancelToken {
 public:
  static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }
  void cancel();
  bool isCancelled() const { return cancelled_; }
  // Runs abort on cancel() (at once when already cancelled) until the returned guard is dropped.
  [[nodiscard]] std::shared_ptr<void> onCancel(std::function<void()> abort);

 private:
  bool cancelled_ = false;
  std::shared_ptr<std::function<void()>> abort_;
};

}  // namespace zv::app::voice
