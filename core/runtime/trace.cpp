#include "core/runtime/trace.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include <openssl/evp.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/runtime/text.hpp"

namespace zv::runtime::trace {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<Capture*> captures;
  std::atomic<std::size_t> live{0};  // captures.size(), read without the lock
};

Registry& registry() {
  static Registry r;
  return r;
}

spdlog::logger& logger() {
  static const std::shared_ptr<spdlog::logger> log = [] {
    auto l = std::make_shared<spdlog::logger>("zv", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    l->set_level(spdlog::level::info);
    return l;
  }();
  return *log;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::err;
}

// Empty, or holding a blank, a quote, '=' or anything that escape_visibly() rewrites but a backslash (every
// rewrite makes the text longer, a backslash by one byte).
bool needs_quotes(std::string_view value) {
  if (value.empty() || value.find_first_of(" \"=") != std::string_view::npos) return true;
  const auto backslashes = static_cast<std::size_t>(std::ranges::count(value, '\\'));
  return text::escape_visibly(value).size() != value.size() + backslashes;
}

void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  for (char c : text::escape_visibly(value)) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::optional<std::string> Event::field(std::string_view key) const {
  auto it = std::find_if(fields.begin(), fields.end(), [key](const Field& f) { return f.key == key; });
  if (it == fields.end()) return std::nullopt;
  return it->value;
}

std::string format(const Event& event) {
  std::string out = event.module;
  out += ": ";
  out += event.message;
  for (const Field& f : event.fields) {
    out += ' ';
    out += f.key;
    out += '=';
    if (needs_quotes(f.value)) {
      append_quoted(out, f.value);
    } else {
      out += f.value;
    }
  }
  return out;
}

bool enabled(Level level) { return logger().should_log(to_spdlog(level)) || registry().live.load() > 0; }

void emit(Level level, std::string_view module, std::string_view message, std::initializer_list<Field> fields) {
  emit(level, module, message, std::span<const Field>(fields.begin(), fields.size()));
}

void emit(Level level, std::string_view module, std::string_view message, std::span<const Field> fields) {
  // The common case, an event nobody takes, costs no lock.
  if (!enabled(level)) return;
  spdlog::logger& log = logger();
  const bool to_log = log.should_log(to_spdlog(level));
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  if (!to_log && r.captures.empty()) return;
  Event event{level, std::string(module), std::string(message), std::vector<Field>(fields.begin(), fields.end())};
  for (Capture* capture : r.captures) capture->events_.push_back(event);
  lock.unlock();
  if (to_log) log.log(to_spdlog(level), format(event));
}

void set_level(Level level) { logger().set_level(to_spdlog(level)); }

Capture::Capture() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.captures.push_back(this);
  r.live = r.captures.size();
}

Capture::~Capture() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase(r.captures, this);
  r.live = r.captures.size();
}

std::vector<Event> Capture::events() const {
  std::lock_guard lock(registry().mutex);
  return events_;
}

std::vector<Event> Capture::find(std::string_view message) const {
  std::lock_guard lock(registry().mutex);
  std::vector<Event> found;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(found),
               [message](const Event& e) { return e.message == message; });
  return found;
}

std::string received(std::string_view text, std::size_t max_chars) {
  const std::string_view kept = text::take_chars(text, max_chars);
  std::string out = text::escape_visibly(kept);
  if (kept.size() < text.size()) out += "...(+" + std::to_string(text.size() - kept.size()) + " bytes)";
  return out;
}

std::string short_hash(std::string_view secret) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(secret.data(), secret.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size < 4) {
    return "????????";
  }
  std::string out(8, '0');
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 4; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace zv::runtime::trace
