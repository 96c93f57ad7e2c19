#pragma once
// Structured trace events of the core: a level, the module that speaks, a message and key/value fields
// (session_id, req_id, method, peer_id, ...). Events go to spdlog as one line each, and to every live Capture.
// Secrets never go into an event: log their presence, or short_hash() of them. Text that someone else chose
// goes in only through received().
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::runtime::trace {

enum class Level { trace, debug, info, warn, error };

struct Field {
  Field(std::string_view key, std::string_view value) : key(key), value(value) {}
  Field(std::string_view key, const char* value) : key(key), value(value ? value : "") {}
  Field(std::string_view key, const std::string& value) : key(key), value(value) {}
  Field(std::string_view key, bool value) : key(key), value(value ? "true" : "false") {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Field(std::string_view key, I value) : key(key), value(std::to_string(value)) {}

  std::string key;
  std::string value;

  friend bool operator==(const Field&, const Field&) = default;
};

struct Event {
  Level level;
  std::string module;
  std::string message;
  std::vector<Field> fields;

  // The value of the first field named key, if any.
  std::optional<std::string> field(std::string_view key) const;
};

void emit(Level level, std::string_view module, std::string_view message, std::initializer_list<Field> fields = {});
void emit(Level level, std::string_view module, std::string_view message, std::span<const Field> fields);
// Whether an event of level reaches spdlog or a Capture: a path that runs per packet asks first, so that it
// builds no fields for an event nobody takes.
bool enabled(Level level);

inline void debug(std::string_view module, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::debug, module, message, fields);
}
inline void info(std::string_view module, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::info, module, message, fields);
}
inline void warn(std::string_view module, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::warn, module, message, fields);
}
inline void error(std::string_view module, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::error, module, message, fields);
}

// The least level that reaches spdlog (info at start). Captures see every level.
void set_level(Level level);

// The line that spdlog receives for an event: "module: message key=value ...", values quoted when they hold
// blanks, quotes, '=', control characters or ill-formed UTF-8, or are empty; inside the quotes '"' is "\"" and
// the rest is escaped as text::escape_visibly does, so that no value can end the line.
std::string format(const Event& event);

// Received text (a peer's, a server's, any stranger's) made fit for a message or a field: cut after max_chars
// characters, with "...(+N bytes)" telling what was left out, and escaped as text::escape_visibly does, so that it
// stays on its line and shows control characters and ill-formed bytes for what they are.
inline constexpr std::size_t kReceivedMaxChars = 64;
std::string received(std::string_view text, std::size_t max_chars = kReceivedMaxChars);

// Records every event emitted from any thread while it lives; for tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Event> events() const;
  // Events with this exact message.
  std::vector<Event> find(std::string_view message) const;

 private:
  friend void emit(Level, std::string_view, std::string_view, std::span<const Field>);
  std::vector<Event> events_;
};

// The first 8 hex digits of the SHA-256 of secret: enough to tell two secrets apart in a log, not to recover one.
std::string short_hash(std::string_view secret);

}  // namespace zv::runtime::trace
