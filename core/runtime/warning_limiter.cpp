#include "core/runtime/warning_limiter.hpp"

#include <algorithm>
#include <vector>

#include "core/runtime/text.hpp"

namespace zv::runtime::trace {
namespace {

constexpr Clock::Duration kWindow = std::chrono::seconds(1);

}  // namespace

WarningLimiter::WarningLimiter(std::shared_ptr<Clock> clock, std::uint32_t lines_per_second)
    : clock_(std::move(clock)),
      line_cost_(kWindow / std::max<std::uint32_t>(lines_per_second, 1)),
      credit_(kWindow),
      refilled_(clock_->monotonic()) {}

std::optional<WarningLimiter::Admitted> WarningLimiter::admit(std::string_view source) {
  source = text::take_chars(source, kSourceKeyMax);
  std::lock_guard lock(mutex_);
  const auto now = clock_->monotonic();
  if (now > refilled_) {
    credit_ = std::min(kWindow, credit_ + (now - refilled_));
    refilled_ = now;
  }
  if (credit_ < line_cost_) {
    ++left_out_;
    count_left_out(source);
    return std::nullopt;
  }
  credit_ -= line_cost_;
  Admitted admitted{left_out_, take_left_out(source)};
  left_out_ = 0;
  return admitted;
}

void WarningLimiter::warn(std::string_view module, std::string_view message, std::string_view source,
                          std::initializer_list<Field> fields) {
  const auto admitted = admit(source);
  if (!admitted) return;
  std::vector<Field> all(fields);
  if (admitted->left_out > 0) {
    all.emplace_back("left_out", admitted->left_out);
    all.emplace_back("left_out_from_source", admitted->left_out_from_source);
  }
  emit(Level::warn, module, message, all);
}

void WarningLimiter::count_left_out(std::string_view source) {
  auto it = std::ranges::find(sources_, source, &Entry::source);
  if (it == sources_.end()) {
    it = std::ranges::min_element(sources_, {}, &Entry::left_out);
    it->source.assign(source);
    it->left_out = 0;
  }
  ++it->left_out;
}

std::uint64_t WarningLimiter::take_left_out(std::string_view source) {
  const auto it = std::ranges::find(sources_, source, &Entry::source);
  if (it == sources_.end()) return 0;
  const std::uint64_t n = it->left_out;
  *it = Entry{};
  return n;
}

}  // namespace zv::runtime::trace
