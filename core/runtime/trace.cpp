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

bool needs_quotes(std::string_view value) {
  return value.empty() || value.find_first_of(" \t\r\n\"=") != std::string_view::npos;
}

void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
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
  // The common case, an event nobody takes, costs no lock.
  if (!enabled(level)) return;
  spdlog::logger& log = logger();
  const bool to_log = log.should_log(to_spdlog(level));
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  if (!to_log && r.captures.empty()) return;
  Event event{level, std::string(module), std::string(message), std::vector<Field>(fields)};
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
